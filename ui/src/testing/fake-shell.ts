// A stand-in for the desktop shell's bridge. Importing this module before the
// client makes the page believe it runs in the Linux desktop shell, so it must
// be a test file's first import.
//
// Every call is recorded and stays pending until the test settles it, unless
// a handler for its command answers at once.

export interface BridgeCall {
  command: string;
  args: Record<string, unknown>;
  settled: boolean;
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

type Handler = (args: Record<string, unknown>) => unknown;

class FakeBridge {
  calls: BridgeCall[] = [];
  private handlers = new Map<string, Handler>();

  readonly invoke = (command: string, args: object = {}): Promise<unknown> =>
    new Promise((resolve, reject) => {
      const call: BridgeCall = {
        command,
        args: args as Record<string, unknown>,
        settled: false,
        resolve: (value) => {
          call.settled = true;
          resolve(value);
        },
        reject: (reason) => {
          call.settled = true;
          reject(reason);
        },
      };
      this.calls.push(call);
      const handler = this.handlers.get(command);
      if (handler === undefined) return;
      try {
        call.resolve(handler(call.args));
      } catch (reason) {
        call.reject(reason);
      }
    });

  // Answers every later call of the command; a thrown value is its rejection.
  on(command: string, handler: Handler) {
    this.handlers.set(command, handler);
  }

  callsOf(command: string): BridgeCall[] {
    return this.calls.filter((call) => call.command === command);
  }

  pending(command: string, scanId?: number): BridgeCall[] {
    return this.callsOf(command).filter(
      (call) => !call.settled && (scanId === undefined || call.args.scanId === scanId),
    );
  }

  // The oldest unsettled call of the command (for that scan, when given);
  // fails the test when there is none.
  next(command: string, scanId?: number): BridgeCall {
    const call = this.pending(command, scanId)[0];
    if (call === undefined) throw new Error(`no pending ${command} call`);
    return call;
  }

  reset() {
    this.calls = [];
    this.handlers.clear();
  }
}

export const fakeBridge = new FakeBridge();

Object.defineProperty(window, "__HEATHMOOR_BRIDGE__", {
  value: Object.freeze({ platform: "linux", storageKept: true, invoke: fakeBridge.invoke }),
});
Object.defineProperty(window, "__HEATHMOOR_SHELL__", { value: true });
