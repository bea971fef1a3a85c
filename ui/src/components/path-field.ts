import { useState } from "react";

// The text of a dialog's path field, kept in the dialog so that a key typed
// in it renders the dialog alone, never the page behind it; `browse` fills
// it with the folder that `choose` answers, if any.
export function usePathField(choose: () => Promise<string | null>) {
  const [text, setText] = useState("");
  const browse = async () => {
    const chosen = await choose();
    if (chosen !== null) setText(chosen);
  };
  return { text, setText, browse };
}
