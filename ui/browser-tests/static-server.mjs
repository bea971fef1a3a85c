// Serves the built front end on 127.0.0.1 the way the desktop shell serves
// its embedded copy: the same lookup with its index fallback, and the same
// content security policy on every HTML file.
import { createHash } from "node:crypto";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, relative, sep } from "node:path";

const contentTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
};

function distFiles(distDir) {
  const files = new Map();
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else files.set("/" + relative(distDir, path).split(sep).join("/"), readFileSync(path));
    }
  };
  walk(distDir);
  return files;
}

// The shell's policy (src/shell/content_policy.cc), directive by directive,
// with script-src extended by the hash of every script of the build as the
// shell does. The shell's page origin heathmoor://localhost is 'self' there,
// as http://127.0.0.1:port is here. connect-src names the shell's command
// channel, ipc: and ipc://localhost, which nothing serves over http: so here
// too every fetch is refused, the page's own origin included.
export function contentPolicy(scriptHashes) {
  return [
    "default-src 'self'",
    "img-src 'self' data:",
    "style-src 'self' 'unsafe-inline'",
    ["script-src 'self'", ...scriptHashes].join(" "),
    "connect-src ipc: ipc://localhost",
    "font-src 'self'",
    "object-src 'none'",
    "base-uri 'self'",
  ].join("; ");
}

// The shell's lookup: query and fragment cut, one trailing "/" dropped,
// percent-escapes decoded, a leading "/" ensured; then the path, the path
// with ".html", the path with "/index.html", and finally the page itself.
export function lookUp(files, requestPath) {
  let path = requestPath.replace(/[?#].*$/s, "");
  if (path.endsWith("/")) path = path.slice(0, -1);
  try {
    path = decodeURIComponent(path);
  } catch {
    // A malformed escape names no file; the fallback below still answers.
  }
  if (!path.startsWith("/")) path = "/" + path;
  for (const candidate of [path, path + ".html", path + "/index.html", "/index.html"]) {
    if (files.has(candidate)) return candidate;
  }
  return undefined;
}

// Starts the server on a free port of 127.0.0.1; resolves to its origin and
// a close function.
export async function serveDist(distDir) {
  const files = distFiles(distDir);
  const scriptHashes = [...files]
    .filter(([path]) => path.endsWith(".js"))
    .map(([, bytes]) => `'sha256-${createHash("sha256").update(bytes).digest("base64")}'`);
  const policy = contentPolicy(scriptHashes);

  const server = createServer((request, response) => {
    const path = lookUp(files, request.url ?? "/");
    if (path === undefined) {
      response.writeHead(404).end();
      return;
    }
    const headers = { "Content-Type": contentTypes[extname(path)] ?? "application/octet-stream" };
    if (path.endsWith(".html")) headers["Content-Security-Policy"] = policy;
    response.writeHead(200, headers).end(files.get(path));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    port,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
