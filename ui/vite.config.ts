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
    // Whole-page tests render the app many times over; on a machine busy
    // with the rest of the suite they outlast vitest's default of 5 s.
    testTimeout: 30000,
  },
});
