#!/usr/bin/env bash
# The example host at work: starts pyftpdlib on an ephemeral loopback port over a temporary folder
# with a small sample tree, then runs vekftp against it (ls, get, put, ls again) through the engine
# library, then stops the server and removes the folder.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build=${BUILD_DIR:-build/demo}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEKFTP_TESTS=OFF -DVEKFTP_BENCH=OFF >/dev/null
cmake --build "$build" --target vekftp vekftpengine >/dev/null
vekftp=$(cd "$build" && pwd)/vekftp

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

# The served sample tree, and a local folder for what goes up and comes down.
mkdir -p "$work/root/docs" "$work/local"
echo "hello from the server" > "$work/root/readme.txt"
head -c 100000 /dev/urandom > "$work/root/data.bin"
echo "notes" > "$work/root/docs/notes.txt"
echo "uploaded by the demo" > "$work/local/upload.txt"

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

# The password comes from the environment, so it stays out of the process list.
export VEKFTP_PASSWORD=demo-password
url="ftp://demo@127.0.0.1:$port"
run() {
    echo "\$ vekftp $url $*"
    (cd "$work/local" && "$vekftp" "$url" "$@")
    echo
}

run ls
run ls docs
run get data.bin
cmp -s "$work/root/data.bin" "$work/local/data.bin" && echo "data.bin arrived intact" && echo
run put upload.txt
run ls
echo "the demo ran every step"
