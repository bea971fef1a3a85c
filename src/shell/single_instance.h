#pragma once

#include <gio/gio.h>

#include "base/result.h"

namespace heathmoor {

// The program runs once on a session bus: a later start hands its
// activation to the instance that holds the application id's name there.

// How a start that found the name held fared with its activation.
enum class Handover {
  // The instance that holds the name answered: it shows a window for it.
  answered,
  // That instance let the name go before it answered (it was ending): the
  // name is free, and the start is to register again and run on its own.
  name_let_go,
};

// Sends the activation of application, registered and remote, to the
// instance that holds its name, and waits for the answer. Fails with what
// the bus said when an instance holds the name but did not answer.
Result<Handover> hand_over_activation(GApplication* application);

// Lets the name of application, the registered instance that holds it, go
// on the session bus, so that a start from now on runs on its own. Every
// activation that reached this instance before is queued on the main
// context by the time it returns, ahead of any source of a lower priority
// than the default that is added after. Does nothing without a session bus.
void let_name_go(GApplication* application);

// Takes the name again after let_name_go, for an instance that opened a
// window for one of those activations after all; a start that took it in
// the meantime keeps it.
void take_name_back(GApplication* application);

}  // namespace heathmoor
