# Sourced by the scripts that build, from the top of the tree: the number
# of build jobs, and the one way a normal build folder is configured.
#
#   build_jobs [CAP]                  $JOBS when set, else the cores, at most CAP (8)
#   configure_build DIR [CMAKE ARG]   DIR configured RelWithDebInfo, quietly

build_jobs() {
  local cap=${1:-8} n
  if [[ "${JOBS:-}" =~ ^[1-9][0-9]*$ ]]; then
    echo "$JOBS"
    return
  fi
  n=$(nproc)
  [ "$n" -gt "$cap" ] && n=$cap
  echo "$n"
}

configure_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}
