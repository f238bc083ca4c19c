# Shared by the benchmark scripts that build a baseline commit beside the working tree (sourced).

# The CMake options that compile through ccache, when there is one.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# export_sources <repository> <commit> <folder>: the commit's sources in <folder>/src, exported
# once (git archive).
export_sources() {
  if [[ ! -f "$3/src/CMakeLists.txt" ]]; then
    rm -rf "$3/src"
    mkdir -p "$3/src"
    git -C "$1" archive "$2" | tar -x -C "$3/src"
  fi
}
