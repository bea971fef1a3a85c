import { Brush, Copy, Files, History, LayoutDashboard, type LucideIcon } from "lucide-react";

export type ViewKey = "overview" | "cleanup" | "duplicates" | "large" | "history";

export interface ViewEntry {
  key: ViewKey;
  label: string;
  icon: LucideIcon;
}

// The five views in navigation order.
export const viewTable: readonly ViewEntry[] = [
  { key: "overview", label: "The heath", icon: LayoutDashboard },
  { key: "cleanup", label: "Cleanup", icon: Brush },
  { key: "duplicates", label: "Duplicates", icon: Copy },
  { key: "large", label: "Large files", icon: Files },
  { key: "history", label: "History", icon: History },
];
