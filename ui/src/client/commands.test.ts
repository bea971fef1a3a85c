import { fakeBridge } from "../testing/fake-shell";

import { beforeEach, describe, expect, it } from "vitest";

import { commands, groupsPerCall } from "./commands";
import { failureText } from "./failure-text";
import { isAbsoluteFolderPath, platformTexts } from "./platform-texts";
import { onLinuxDesktop, runsInShell } from "./shell";

beforeEach(() => fakeBridge.reset());

describe("command client", () => {
  it("sends each operation's command with its argument object", () => {
    const query = {
      scanId: 3,
      folder: 0,
      search: " a ",
      extension: "",
      minSize: 0,
      sort: "size",
      descending: true,
      offset: 60,
      limit: 60,
      recursive: true,
      allocated: false,
      olderDays: 7,
    };
    const sent: Array<[() => Promise<unknown>, string, object]> = [
      [
        commands.choose,
        "plugin:dialog|open",
        { options: { directory: true, multiple: false, title: "Choose a location for Heathmoor" } },
      ],
      [() => commands.start("  /home/me "), "start_scan", { path: "  /home/me " }],
      [() => commands.status(3), "scan_status", { scanId: 3 }],
      [() => commands.cancel(3), "cancel_scan", { scanId: 3 }],
      [() => commands.view(query), "get_view", { query }],
      [() => commands.compare(3), "start_comparison", { scanId: 3 }],
      [() => commands.comparison(3, 7), "comparison_status", { scanId: 3, firstGroup: 7, groupLimit: groupsPerCall }],
      [() => commands.cancelComparison(3), "cancel_comparison", { scanId: 3 }],
      [commands.targets, "cleanup_targets", {}],
      [() => commands.reveal(3, 9), "reveal_item", { scanId: 3, itemId: 9 }],
      [() => commands.recycle(3, [9, 4, 9]), "recycle_items", { scanId: 3, itemIds: [9, 4, 9] }],
      [commands.bin, "open_recycle_bin", {}],
    ];
    expect(Object.keys(commands)).toHaveLength(12);
    for (const [call] of sent) void call();
    expect(fakeBridge.calls.map(({ command, args }) => [command, args])).toEqual(
      sent.map(([, command, args]) => [command, args]),
    );
  });

  it("reads a comparison's groups in calls of a bounded size, each from the first group it still lacks", async () => {
    const held = 2 * groupsPerCall + 5;
    const group = (id: number) => ({ id, bytes: 4, items: [] });
    fakeBridge.on("comparison_status", (args) => {
      const first = args.firstGroup as number;
      const last = Math.min(held, first + (args.groupLimit as number));
      const groups = Array.from({ length: Math.max(0, last - first) }, (_, i) => group(first + i));
      return { scanId: 3, phase: "complete", checked: first, candidates: 9, skipped: 0, groups };
    });
    const status = await commands.comparison(3, 2);
    expect(fakeBridge.callsOf("comparison_status").map((call) => call.args.firstGroup)).toEqual([
      2,
      2 + groupsPerCall,
      2 + 2 * groupsPerCall,
    ]);
    expect(status.groups.map((entry) => entry.id)).toEqual(Array.from({ length: held - 2 }, (_, i) => i + 2));
    expect(status.checked).toBe(2 + 2 * groupsPerCall);
  });

  it("hands back the bridge's answer and its rejection unchanged", async () => {
    fakeBridge.on("start_scan", () => 7);
    fakeBridge.on("scan_status", () => {
      throw "No scan yet";
    });
    await expect(commands.start("/")).resolves.toBe(7);
    const reason = await commands.status(1).catch((failure: unknown) => failure);
    expect(failureText(reason)).toBe("No scan yet");
    expect(failureText(new Error("Selection changed. Review these files again."))).toBe(
      "Error: Selection changed. Review these files again.",
    );
  });
});

describe("Linux desktop shell", () => {
  it("is recognised by the marker and uses the Linux wording and path test", () => {
    expect(runsInShell).toBe(true);
    expect(onLinuxDesktop).toBe(true);
    expect(platformTexts.absolutePathRequired).toBe("Enter an absolute folder path.");
    expect(platformTexts.movedTo).toBe(" moved to the Trash");
    expect(["/home/me", "/", "C:\\Users", "home", " /x"].map(isAbsoluteFolderPath)).toEqual([
      true,
      true,
      false,
      false,
      false,
    ]);
  });
});
