#!/usr/bin/env bash
# The house rules a reader of src/ can check: every include points down the layers, never up
# or sideways, and no class opens its privates to another with `friend`.
#   plugin, ui → veltrin, mut → fm → banks → patch → json;  dsp and shared at the bottom.
set -u
src=${1:?usage: check_layers.sh SRC_DIR}
cd "$src" || exit 2

declare -A allowed=(
  [shared]="shared"
  [dsp]="dsp shared"
  [json]="json"
  [patch]="patch json shared"
  [banks]="banks patch json dsp shared"
  [fm]="fm banks patch json dsp shared"
  [veltrin]="veltrin fm banks patch json dsp shared"
  [mut]="mut fm banks patch json dsp shared"
  [plugin]="plugin veltrin mut fm banks patch json dsp shared"
  [ui]="ui plugin veltrin mut fm banks patch json dsp shared"
)

status=0
for folder in */; do
  folder=${folder%/}
  if [ -z "${allowed[$folder]+set}" ]; then
    echo "src/$folder: a folder with no place in the layers"
    status=1
    continue
  fi
  while IFS=: read -r file line target; do
    dep=${target%%/*}
    case " ${allowed[$folder]} " in
      *" $dep "*) ;;
      *) echo "$file:$line: $folder may not include $target"; status=1 ;;
    esac
  done < <(grep -rnoE '#include "[a-z]+/[^"]+"' "$folder" | sed -E 's/#include "([^"]+)"/\1/')
done

if grep -rnE '\bfriend\b' . ; then
  echo "friend declarations: pass the other class what it needs instead"
  status=1
fi
exit $status
