import { FilePanel } from "../components/file-panel";
import { LocationCards } from "../components/location-cards";
import type { PageState } from "../state/use-page-state";

export function LargeView({ page }: { page: PageState }) {
  return (
    <>
      {page.scanStatus === null && <LocationCards page={page} kind="large" />}
      <FilePanel page={page} />
    </>
  );
}
