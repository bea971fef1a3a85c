import { usePageState } from "./state/use-page-state";
import { viewTable } from "./views/view-table";

// The page's one stateful component. Until the views are drawn it shows the
// notices and the current view's name, so the state can be watched at work.
export function App() {
  const page = usePageState();
  const current = viewTable.find((entry) => entry.key === page.view);
  return (
    <div className="app">
      <main>
        {page.error !== "" && (
          <div className="notice error" role="alert">
            <span>{page.error}</span>
          </div>
        )}
        {page.message !== "" && (
          <div className="notice" role="status">
            <span>{page.message}</span>
          </div>
        )}
        <h1>{current?.label}</h1>
      </main>
    </div>
  );
}
