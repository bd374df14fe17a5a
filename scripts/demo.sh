#!/usr/bin/env bash
# A client session against a local FTP server: starts pyftpdlib on an ephemeral loopback port over
# a temporary folder, logs in with the example client, prints what the server says and the folder
# listing, then stops the server and removes the folder.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build=${BUILD_DIR:-build/demo}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEKFTP_TESTS=OFF -DVEKFTP_BENCH=OFF >/dev/null
cmake --build "$build" --target ftpdemo >/dev/null

work=$(mktemp -d)
server_pid=""
cleanup() {
    local status=$?
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

mkdir -p "$work/root/docs"
echo "hello" > "$work/root/readme.txt"
head -c 4096 /dev/zero > "$work/root/zeros.bin"
echo "notes" > "$work/root/docs/notes.txt"

/usr/bin/python3 - "$work/root" > "$work/port" 2> "$work/server.log" <<'PY' &
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

authorizer = DummyAuthorizer()
authorizer.add_user("demo", "demo-password", sys.argv[1], perm="elradfmw")
handler = FTPHandler
handler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
PY
server_pid=$!

for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    sleep 0.1
done
port=$(head -n1 "$work/port")
[ -n "$port" ] || { echo "demo: the FTP server did not start" >&2; cat "$work/server.log" >&2; exit 1; }

"$build/ftpdemo" 127.0.0.1 "$port" demo demo-password
