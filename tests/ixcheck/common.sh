# Shared by the ixcheck scripts: a scratch directory, a file the engine
# wrote, and `expect CODE ARGS...`, which runs ixcheck and checks its exit
# code (its output is left in $dir/out).
#   make_index FILE LENGTH FLAG FIRST LAST   keys kFIRST..kLAST, record = number
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# A step that fails says which one it was.
trap '[[ $- != *e* ]] || echo "${BASH_SOURCE[0]}:$LINENO: failed: $BASH_COMMAND" >&2' ERR

make_index() {
  local file=$1 length=$2 flag=$3 first=$4 last=$5
  {
    echo "fn=1 file=$file len=$length dup=$flag"
    echo "fn=2 ch=0"
    for i in $(seq "$first" "$last"); do echo "fn=10 key=k$i rec=$i"; done
    echo "fn=3"
  } | "$ixsh" > /dev/null
}

expect() {
  local want=$1; shift
  set +e; "$ixcheck" "$@" > "$dir/out" 2>&1; local got=$?; set -e
  if [ "$got" -ne "$want" ]; then
    echo "ixcheck $* exited $got, expected $want:"; cat "$dir/out"; exit 1
  fi
}
