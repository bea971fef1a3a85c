import { LoaderCircle } from "lucide-react";

// The style sheet turns it.
export function Spinner() {
  return <LoaderCircle size={18} className="spinner" aria-hidden="true" />;
}
