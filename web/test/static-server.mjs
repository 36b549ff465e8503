// The pages' tests serve their folder as any static server would: python3's
// http.server on 127.0.0.1, on a free port, with no special headers.

import { spawn } from 'node:child_process';

// Resolves to { child, url }: the server's process and the folder's address
// (ending in '/'), once the server listens.
export function startServer(directory) {
  return new Promise((resolve, reject) => {
    const child = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', directory],
                        { stdio: ['ignore', 'pipe', 'ignore'] });
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`http.server exited with ${code}`)));
    child.stdout.on('data', (chunk) => {
      const match = /port (\d+)/.exec(chunk.toString());
      if (match) resolve({ child, url: `http://127.0.0.1:${match[1]}/` });
    });
  });
}
