#!/bin/sh
# No function of a build's AVX2 objects that another set's code may call is
# built for AVX2 (base/simd/instance.h). Each function an AVX2 object
# exports, or emits as a weak or COMDAT copy the linker may keep for every
# set, is named by simd::Avx2; or else it is the same code as in the SSE2
# object of the same file, built for the baseline like every set's; or,
# where that object has none, it holds no instruction past the baseline
# (none VEX-encoded, none of BMI1, BMI2 or POPCNT; TZCNT aside, whose bytes
# are also those of REP BSF).
#
#   check_simd_instances.sh NM OBJDUMP FOLDER...  (the build's folders)
set -u
nm=$1
objdump=$2
shift 2

objects=$(find "$@" -path '*_avx2.dir/*' \( -name '*.o' -o -name '*.obj' \) | sort)
if [ -z "$objects" ]; then
  echo "no AVX2 instance objects under $*"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The functions of `object` named in the file `names`, one a line: each
# name, a tab, and its instructions without their addresses, the names
# objdump shows beside them, comments and the alignment of vector moves (the Windows AVX2 objects make every move
# an unaligned one), joined by ";" (those of a name's every part).
code_of() {
  "$objdump" -d --no-show-raw-insn "$1" | awk -v names="$2" '
    BEGIN { while ((getline name <names) > 0) wanted[name] = 1 }
    /^[0-9a-f]+ <.*>:$/ { name = substr($2, 2, length($2) - 3); next }
    /^ +[0-9a-f]+:/ {
      line = $0
      sub(/^ +[0-9a-f]+:[ \t]*/, "", line)
      sub(/[ \t]*#.*$/, "", line)
      gsub(/ *<[^>]*>/, "", line)
      gsub(/[ \t]+/, " ", line)
      sub(/^movdqa/, "movdqu", line); sub(/^movaps/, "movups", line); sub(/^movapd/, "movupd", line)
      if (name in wanted) code[name] = code[name] line ";"
    }
    END { for (name in code) print name "\t" code[name] }' | sort
}

failed=0
for object in $objects; do
  baseline=$(echo "$object" | sed 's/_avx2\.dir/_sse2.dir/')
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
    beyond=$(echo "$code" | tr ';' '\n' |
             grep -E '^v|%ymm|^(andn|bextr|blsi|blsmsk|blsr|bzhi|pdep|pext|mulx|rorx|sarx|shlx|shrx|popcnt|lzcnt) ' |
             head -n 1)
    if [ -n "$beyond" ]; then
      echo "FAIL $object: $shown is not named by simd::Avx2 and holds '$beyond'"
      failed=1
    fi
  done <"$work/avx2"
  echo "$object: $(wc -l <"$work/all") functions, $(wc -l <"$work/shared") not named by simd::Avx2," \
       "$same of them the same as in the SSE2 object"
done
exit $failed
