"""The desktop a scenario runs on: an X server, a private D-Bus session bus
with a stand-in file manager on it, and for each scenario a fresh home with
the browser caches and folders a user's home has.
"""

import os

from desktop_driver import LineReader, isolated_environment, start_xvfb, stop_process


class Desktop:
    """The X server and the session bus that every scenario shares, with the
    file manager that records what it is asked to show."""

    def __init__(self, file_manager, bus_configuration):
        self.xvfb, self.display = start_xvfb()
        self.bus = LineReader(["dbus-daemon", "--config-file=" + bus_configuration, "--nofork", "--print-address=1"],
                              os.environ)
        self.bus_address = self.bus.read_line()
        if not self.bus_address:
            raise RuntimeError("dbus-daemon did not start")
        self.file_manager = LineReader([file_manager], dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus_address))
        if self.file_manager.read_line() != "ready":
            raise RuntimeError("the stand-in file manager did not get its name on the bus")

    def shown_items(self):
        """The URIs of the next ShowItems call the file manager answered."""
        line = self.file_manager.read_line()
        return None if line is None else line.split("|")[0].split(" ")

    def environment(self, home):
        """What the program sees in a scenario: HOME, the XDG folders and
        TMPDIR below HOME, this X server and this bus."""
        env = isolated_environment(home)
        env.update(DISPLAY=self.display, DBUS_SESSION_BUS_ADDRESS=self.bus_address,
                   TMPDIR=os.path.join(home, "tmp"))
        return env

    def stop(self):
        self.file_manager.stop()
        self.bus.stop()
        stop_process(self.xvfb)


def make_home(home):
    """A home with a Chrome profile's cache, a Firefox profile's cache2 and a
    Downloads folder, and the temporary folder TMPDIR names. Returns the
    clean-up locations the program should find there."""
    chrome_cache = os.path.join(home, "cache", "google-chrome", "Default", "Cache")
    firefox_cache = os.path.join(home, "cache", "mozilla", "firefox", "k3v9x2ab.default-release", "cache2")
    # A Chrome folder that is not a profile is not offered.
    not_a_profile = os.path.join(home, "cache", "google-chrome", "Crashpad", "Cache")
    temporary = os.path.join(home, "tmp")
    downloads = os.path.join(home, "Downloads")
    for folder in (chrome_cache, firefox_cache, not_a_profile, temporary, downloads):
        os.makedirs(folder)
    with open(os.path.join(chrome_cache, "data_1"), "wb") as file:
        file.write(b"c" * 4096)
    return {
        "cleanup": [("User temporary files", temporary), ("Chrome \u00b7 Default \u00b7 Cache", chrome_cache),
                    ("Firefox \u00b7 k3v9x2ab.default-release", firefox_cache)],
        "large": [("Downloads", downloads)],
    }
