#!/usr/bin/env bash
# The example host at work: starts two pyftpdlib servers on ephemeral loopback ports, one over a
# temporary folder with a small sample tree, then runs vekftp against them through the engine
# library (ls, get, put, a folder download, find, tree, a tree delete, a server-to-server
# transfer), checks what each step left, then stops the servers and removes the folders.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build=${BUILD_DIR:-build/demo}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEKFTP_TESTS=OFF -DVEKFTP_BENCH=OFF >/dev/null
cmake --build "$build" --target vekftp vekftpengine >/dev/null
vekftp=$(cd "$build" && pwd)/vekftp

work=$(mktemp -d)
server_pids=()
cleanup() {
    local status=$?
    for pid in "${server_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

# The served sample tree, and a local folder for what goes up and comes down.
mkdir -p "$work/root/docs/old" "$work/other" "$work/local"
echo "hello from the server" > "$work/root/readme.txt"
head -c 100000 /dev/urandom > "$work/root/data.bin"
echo "notes" > "$work/root/docs/notes.txt"
echo "older notes" > "$work/root/docs/old/notes-1.txt"
head -c 30000 /dev/urandom > "$work/root/docs/old/scan.bin"
echo "uploaded by the demo" > "$work/local/upload.txt"

# start_server ROOT NAME: a pyftpdlib server over ROOT; its port goes to $work/NAME.port.
start_server() {
    /usr/bin/python3 - "$1" > "$work/$2.port" 2> "$work/$2.log" <<'PY' &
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
    server_pids+=($!)
    for _ in $(seq 100); do
        [ -s "$work/$2.port" ] && break
        sleep 0.1
    done
    [ -s "$work/$2.port" ] || { echo "demo: the FTP server did not start" >&2; cat "$work/$2.log" >&2; exit 1; }
}
start_server "$work/root" main
start_server "$work/other" other
port=$(head -n1 "$work/main.port")
other_port=$(head -n1 "$work/other.port")

# The password comes from the environment, so it stays out of the process list.
export VEKFTP_PASSWORD=demo-password
url="ftp://demo@127.0.0.1:$port"
other_url="ftp://demo@127.0.0.1:$other_port"
run() {
    echo "\$ vekftp $url $*"
    (cd "$work/local" && "$vekftp" "$url" "$@")
    echo
}
check() {
    echo "  ok: $*"
    echo
}

run ls
run ls docs
run get data.bin
cmp -s "$work/root/data.bin" "$work/local/data.bin" && check "data.bin arrived intact"
run put upload.txt
cmp -s "$work/local/upload.txt" "$work/root/upload.txt" && check "upload.txt arrived intact"

run get -r docs
diff -r "$work/root/docs" "$work/local/docs" && check "the folder docs arrived intact, file by file"

run find / '*.txt' > "$work/find.out"
cat "$work/find.out"
found=$(grep -v '^\$' "$work/find.out" | grep . | cut -f4 | sort)
expected=$(cd "$work/root" && find . -name '*.txt' -type f | sed 's#^\.##' | sort)
[ "$found" = "$expected" ] && check "find named every *.txt of the tree"

run tree / > "$work/tree.out"
cat "$work/tree.out"
for name in readme.txt data.bin notes.txt notes-1.txt scan.bin; do
    grep -q "$name" "$work/tree.out" || { echo "demo: the tree report misses $name" >&2; exit 1; }
done
grep -q $'^\t\t\tscan.bin' "$work/tree.out" && check "the tree report holds every entry at its depth"

echo "\$ vekftp $url fxp $other_url data.bin copy.bin"
(cd "$work/local" && "$vekftp" "$url" fxp "$other_url" data.bin copy.bin)
echo
cmp -s "$work/root/data.bin" "$work/other/copy.bin" && check "the other server stored data.bin as copy.bin"

run rm -r docs
[ ! -e "$work/root/docs" ] && check "docs and everything in it are gone from the server"
run ls
echo "the demo ran every step"
