import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// The desktop shell embeds ../dist, beside the back end's src/.
export default defineConfig({
  plugins: [react()],
  build: {
    outDir: "../dist",
    emptyOutDir: true,
  },
  server: {
    port: 1440,
    strictPort: true,
  },
  test: {
    environment: "jsdom",
  },
});
