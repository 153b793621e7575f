#!/bin/sh
# No code built for AVX2 can run for another set (base/simd/instance.h).
# Each function a build's AVX2 object exports, or emits as a weak or COMDAT
# copy the linker may keep for every set, is named by simd::Avx2; or else it
# is the same code as in the SSE2 object of the same file, built for the
# baseline like every set's; or, where that object has none, it holds no
# instruction past the baseline. The SSE2 and scalar objects hold none at
# all, nor does any function of EXECUTABLE, if given, that is not named by
# simd::Avx2 (a Windows executable keeps no names of local functions: its
# objects alone are checked).
#
# Past the baseline: VEX-encoded instructions, and those of BMI1, BMI2 and
# POPCNT, TZCNT aside, whose bytes are also those of REP BSF, which the
# baseline code uses for the same count.
#
#   check_simd_instances.sh NM OBJDUMP [--executable EXECUTABLE] FOLDER...
set -u
nm=$1
objdump=$2
shift 2
executable=
if [ "${1:-}" = --executable ]; then
  executable=$2
  shift 2
fi

objects=$(find "$@" -path '*_avx2.dir/*' \( -name '*.o' -o -name '*.obj' \) | sort)
if [ -z "$objects" ]; then
  echo "no AVX2 instance objects under $*"
  exit 1
fi

beyond_baseline='^v|%ymm|^(andn|bextr|blsi|blsmsk|blsr|bzhi|pdep|pext|mulx|rorx|sarx|shlx|shrx|popcnt|lzcnt) '

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each instruction of FILE as its function's name, a tab, and the
# instruction without its address, the names objdump shows beside it,
# comments and the alignment of a vector move (the Windows AVX2 objects make
# every move an unaligned one).
instructions_of() {
  "$objdump" -d --no-show-raw-insn "$1" | awk '
    /^[0-9a-f]+ <.*>:$/ { name = substr($2, 2, length($2) - 3); next }
    /^ +[0-9a-f]+:/ {
      line = $0
      sub(/^ +[0-9a-f]+:[ \t]*/, "", line)
      sub(/[ \t]*#.*$/, "", line)
      gsub(/ *<[^>]*>/, "", line)
      gsub(/[ \t]+/, " ", line)
      sub(/^movdqa/, "movdqu", line); sub(/^movaps/, "movups", line); sub(/^movapd/, "movupd", line)
      print name "\t" line
    }'
}

# The functions of OBJECT named in the file NAMES, one a line: each name, a
# tab, and its instructions joined by ";" (those of every part of it).
code_of() {
  instructions_of "$1" | awk -F '\t' -v names="$2" '
    BEGIN { while ((getline name <names) > 0) wanted[name] = 1 }
    $1 in wanted { code[$1] = code[$1] $2 ";" }
    END { for (name in code) print name "\t" code[name] }' | sort
}

failed=0
for object in $objects; do
  baseline=$(echo "$object" | sed 's/_avx2\.dir/_sse2.dir/')
  for other in "$baseline" "$(echo "$object" | sed 's/_avx2\.dir/_scalar.dir/')"; do
    if [ ! -f "$other" ]; then
      echo "FAIL $object: no $other beside it"
      failed=1
      continue
    fi
    beyond=$(instructions_of "$other" | cut -f 2 | grep -E "$beyond_baseline" | head -n 1)
    if [ -n "$beyond" ]; then
      echo "FAIL $other holds '$beyond'"
      failed=1
    fi
  done
  # Exported and weak functions; with COFF a COMDAT copy is exported too.
  "$nm" --defined-only "$object" | awk '$2 == "T" || $2 == "W" || $2 == "i" { print $3 }' | sort -u >"$work/all"
  c++filt <"$work/all" | paste "$work/all" - | awk -F '\t' 'index($2, "simd::Avx2") == 0 { print $1 }' >"$work/shared"
  code_of "$object" "$work/shared" >"$work/avx2"
  code_of "$baseline" "$work/shared" >"$work/sse2"
  same=0
  while IFS="$(printf '\t')" read -r name code; do
    shown=$(echo "$name" | c++filt)
    theirs=$(awk -F '\t' -v name="$name" '$1 == name { print $2 }' "$work/sse2")
    if [ -n "$theirs" ]; then
      if [ "$theirs" = "$code" ]; then
        same=$((same + 1))
      else
        echo "FAIL $object: $shown is not named by simd::Avx2 and differs from its copy in $baseline"
        failed=1
      fi
      continue
    fi
    beyond=$(echo "$code" | tr ';' '\n' | grep -E "$beyond_baseline" | head -n 1)
    if [ -n "$beyond" ]; then
      echo "FAIL $object: $shown is not named by simd::Avx2 and holds '$beyond'"
      failed=1
    fi
  done <"$work/avx2"
  echo "$object: $(wc -l <"$work/all") functions, $(wc -l <"$work/shared") not named by simd::Avx2," \
       "$same of them the same as in the SSE2 object"
done

if [ -n "$executable" ]; then
  instructions_of "$executable" | awk -F '\t' -v beyond="$beyond_baseline" '$2 ~ beyond { print $1 }' |
    sort -u | c++filt | grep -v 'simd::Avx2' >"$work/outside"
  while read -r shown; do
    echo "FAIL $executable: $shown is not named by simd::Avx2 and holds an instruction past the baseline"
    failed=1
  done <"$work/outside"
  echo "$executable: $(wc -l <"$work/outside") functions not named by simd::Avx2 past the baseline"
fi
exit $failed
