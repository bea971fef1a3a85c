import { useEffect } from "react";

import { storageKept } from "../client/shell";

import {
  isHistory,
  isText,
  isTextList,
  maxHistoryRecords,
  maxSavedLocations,
  storageKeys,
  storageUnavailableText,
  type HistoryRecord,
} from "./local-storage";
import { useStoredState } from "./use-stored-state";

// What the page keeps in local storage (the theme, the saved and protected
// locations and the clean-up history), each value written back as it
// changes. A write that fails, a stored value that cannot be read, and every
// write while the shell keeps the storage in memory only, say so through
// setError: from the first render on, a person who protected folders must
// not find them gone without a word.
export function usePreferences(setError: (text: string) => void) {
  const storageFailed = () => setError(storageUnavailableText);
  const kept = storageKept;

  const [theme, setTheme] = useStoredState(storageKeys.theme, "light", isText, kept, storageFailed);
  const [saved, setSaved] = useStoredState<string[]>(storageKeys.saved, [], isTextList, kept, storageFailed);
  const [protectedFolders, setProtectedFolders] = useStoredState<string[]>(
    storageKeys.protected,
    [],
    isTextList,
    kept,
    storageFailed,
  );
  const [history, setHistory] = useStoredState<HistoryRecord[]>(
    storageKeys.history,
    [],
    isHistory,
    kept,
    storageFailed,
    (records) => records.slice(0, maxHistoryRecords),
  );

  useEffect(() => {
    document.documentElement.setAttribute("data-theme", theme);
  }, [theme]);

  return {
    theme,
    saved,
    protectedFolders,
    history,
    setHistory,
    toggleTheme: () => setTheme((current) => (current === "light" ? "dark" : "light")),
    saveLocation: (path: string) =>
      setSaved((current) => [path, ...current.filter((entry) => entry !== path)].slice(0, maxSavedLocations)),
    forgetLocation: (path: string) => setSaved((current) => current.filter((entry) => entry !== path)),
    protect: (folder: string) =>
      setProtectedFolders((current) => (current.includes(folder) ? current : [...current, folder])),
    unprotectFolder: (folder: string) =>
      setProtectedFolders((current) => current.filter((entry) => entry !== folder)),
  };
}
