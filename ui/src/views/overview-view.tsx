import { ArrowUpRight, Brush, Check, Copy, Files, Leaf, ShieldCheck, type LucideIcon } from "lucide-react";

import { formatBytes } from "../format/bytes";
import { formatCount } from "../format/counts";
import type { PageState } from "../state/use-page-state";
import type { ViewKey } from "./view-table";

interface ToolCard {
  key: ViewKey;
  icon: LucideIcon;
  title: string;
  text: string;
  count: string;
}

function toolCards(page: PageState): ToolCard[] {
  const cleanupLocations = page.targets.filter((target) => target.kind === "cleanup").length;
  return [
    {
      key: "cleanup",
      icon: Brush,
      title: "A fresh start.",
      text: "Review older temp and browser-cache files.",
      count: `${cleanupLocations} locations found`,
    },
    {
      key: "duplicates",
      icon: Copy,
      title: "One is enough.",
      text: "Compare contents. Keep your preferred originals.",
      count: page.comparison !== null ? `${page.groups.length} duplicate groups` : "Exact content comparison",
    },
    {
      key: "large",
      icon: Files,
      title: "Find the heavyweights.",
      text: "Bring large files and old downloads into view.",
      count:
        page.scanStatus !== null ? `${formatCount(page.scanStatus.visited)} files scanned` : "Size, type & age filters",
    },
  ];
}

function Garden({ page }: { page: PageState }) {
  const scanned = page.scanStatus !== null;
  return (
    <section className="garden">
      <div className="garden-top">
        <span>01 / ROOM TO BREATHE</span>
        <Leaf size={21} />
      </div>
      <div className="garden-graphic" aria-hidden="true">
        <div className="garden-orbit o1" />
        <div className="garden-orbit o2" />
        <div className="garden-orbit o3" />
        <div className="garden-path" />
        <div className="garden-leaf l1" />
        <div className="garden-leaf l2" />
        <div className="garden-leaf l3" />
        <span className="garden-seed s1" />
        <span className="garden-seed s2" />
        <span className="garden-seed s3" />
      </div>
      <div className="garden-caption">
        <span>{scanned ? "Your current scan" : "Start with a familiar folder"}</span>
        <strong>{scanned ? formatBytes(page.scannedSize) : "Make space."}</strong>
        <p>
          {scanned
            ? "Explore the findings. Nothing is selected automatically."
            : "A clearer computer begins with knowing what you have."}
        </p>
      </div>
    </section>
  );
}

export function OverviewView({ page }: { page: PageState }) {
  return (
    <>
      <div className="overview-grid">
        <Garden page={page} />
        <div className="tool-stack">
          {toolCards(page).map((card) => (
            <button
              type="button"
              key={card.key}
              className={`tool-card ${card.key}`}
              onClick={() => page.changeView(card.key)}
            >
              <div className="tool-card-top">
                <card.icon size={21} />
                <ArrowUpRight size={21} />
              </div>
              <div>
                <h2>{card.title}</h2>
                <p>{card.text}</p>
                <small>{card.count}</small>
              </div>
            </button>
          ))}
        </div>
      </div>
      <div className="principles">
        <span>
          <ShieldCheck size={16} />
          {" Local by design"}
        </span>
        <span>
          <Check size={16} />
          {" Review before removal"}
        </span>
        <span>
          <Leaf size={16} />
          {" No background cleanup"}
        </span>
      </div>
    </>
  );
}
