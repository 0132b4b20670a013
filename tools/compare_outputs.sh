#!/usr/bin/env bash
# Runs a table of runs with two builds of the program and compares what each
# run writes: standard output, standard error, exit status and every file it
# leaves in its folder. Each run starts in a fresh folder of its own holding
# the fuzzers' seed maps as maps/, so that every name a message shows is the
# same for both builds.
#
#   tools/compare_outputs.sh OLD_BIN NEW_BIN
#
# Prints one line per run that differs (and what differs) and a summary;
# exits 0 when every run wrote the same bytes, 1 when any differed, 2 on
# wrong usage.
set -euo pipefail

if [ $# -ne 2 ] || [ ! -x "$1" ] || [ ! -x "$2" ]; then
  echo "usage: $0 OLD_BIN NEW_BIN (two executables of the program)" >&2
  exit 2
fi
old=$(realpath -- "$1")
new=$(realpath -- "$2")
maps=$(realpath -- "$(dirname "$0")/../tests/fuzz/heightmap_corpus")

# Each case: a name, the text piped to standard input (printf's format), and
# the arguments, split on spaces. m/ is the seed maps' folder.
cases=(
  "flat-8|8 8\n|"
  "flat-16x4|16 4\n|"
  "flat-1024|1024 1024\n|"
  "flat-one-row|32 0\n|"
  "flat-fractions|16.5\n16\n8.01 8\n|"
  "bad-input|abc\n-8\n7\n1e40\n8\n9\n8\n|"
  "end-of-input|8\n|"
  "long-number|12345678901234567890123456789012345678901234567890123456789012345678\n8 8\n|"
  "help||--help"
  "version||--version"
  "unknown-option|8 8\n|--frobnicate"
  "svg|32 32\n|--svg out.svg"
  "svg-equals|64 64\n|--svg=out.svg"
  "svg-node|64 64\n|--svg out.svg --svg-node 23"
  "svg-node-beyond|16 16\n|--svg out.svg --svg-node 999"
  "svg-node-alone|16 16\n|--svg-node 3"
  "nodes|16 16\n|--nodes out.csv"
  "nodes-same-as-svg|16 16\n|--svg same --nodes same"
  "png|16 16\n|--heightmap m/png/ramp16.png"
  "png-hole|32 32\n|--heightmap m/png/hole8.png --svg out.svg"
  "png-void-grey|16 16\n|--heightmap m/png/void_grey8.png --nodes out.csv"
  "pgm|16 16\n|--heightmap m/pgm/ramp16.pgm"
  "pgm-plain|8 8\n|--heightmap m/pgm/plain.pgm --height-scale 2.5"
  "pgm-cone|32 32\n|--heightmap m/pgm/cone8.pgm --svg out.svg"
  "tiff-strip|16 16\n|--heightmap m/tiff/strip_u16.tif"
  "tiff-tile|16 16\n|--heightmap m/tiff/tile_u8.tif"
  "tiff-lzw|16 16\n|--heightmap m/tiff/lzw_u16.tif"
  "tiff-deflate|16 16\n|--heightmap m/tiff/deflate_f32.tif"
  "tiff-bigtiff|16 16\n|--heightmap m/tiff/bigtiff_u32.tif"
  "tiff-big-endian|16 16\n|--heightmap m/tiff/big_endian_i16.tif"
  "tiff-nan|16 16\n|--heightmap m/tiff/nan_f32.tif"
  "geotiff-nodata|32 32\n|--heightmap m/tiff/geotiff_nodata_f64.tif --svg out.svg --nodes out.csv"
  "geotiff-feet-true|16 16\n|--heightmap m/tiff/geotiff_feet_u16.tif --height-scale true"
  "geotiff-rotated-true|16 16\n|--heightmap m/tiff/geotiff_rotated_u16.tif --height-scale true"
  "geotiff-transformation-true|16 16\n|--heightmap m/tiff/geotiff_transformation_u16.tif --height-scale true"
  "tiff-jpeg|16 16\n|--heightmap m/tiff/jpeg_u8.tif"
  "tiff-shared-directories|16 16\n|--heightmap m/tiff/shared_directories_u16.tif"
  "npy|16 16\n|--heightmap m/npy/ramp_u2.npy"
  "npy-fortran|16 16\n|--heightmap m/npy/fortran_f8_big.npy"
  "npy-hole|16 16\n|--heightmap m/npy/hole_f4.npy --svg out.svg"
  "npy-signed|8 8\n|--heightmap m/npy/signed_i1.npy"
  "npy-version2|8 8\n|--heightmap m/npy/version2_i8.npy"
  "asc|16 16\n|--heightmap m/ascii_grid/wrapped.asc"
  "asc-hole|16 16\n|--heightmap m/ascii_grid/hole.asc --nodes out.csv"
  "asc-bom|16 16\n|--heightmap m/ascii_grid/bom_cr.asc --height-scale true"
  "hgt|16 16\n|--heightmap m/hgt/ramp.hgt"
  "hgt-void|8 8\n|--heightmap m/hgt/void.hgt"
  "raw|8 8\n|--heightmap m/raw/flat.raw"
  "r16|16 16\n|--heightmap m/raw/ramp.r16 --svg out.svg --svg-node 1"
  "missing-map|16 16\n|--heightmap m/none.png"
  "scale-without-map|16 16\n|--height-scale 2"
  "scale-bad|16 16\n|--heightmap m/png/ramp16.png --height-scale -1"
  "true-without-spacing|16 16\n|--heightmap m/png/ramp16.png --height-scale true"
  "camera|16 16\n|--camera 8,10,8"
  "camera-look|64 64\n|--camera 0,20,0 --look-at 32,0,32 --fov 45 --viewport 800x600"
  "camera-distance|64 64\n|--camera -10,5,-10 --view-distance 30"
  "camera-svg|64 64\n|--camera 10,14,50 --look-at 32,0,32 --svg out.svg"
  "camera-svg-node|64 64\n|--camera 10,14,50 --svg out.svg --svg-node 2"
  "camera-nodes|32 32\n|--camera 16,8,40 --nodes out.csv"
  "camera-map|32 32\n|--heightmap m/png/hole8.png --camera 4,40,4 --svg out.svg --nodes out.csv"
  "camera-seam-svg-nodes|64 64\n|--camera 0,2,0 --view-distance 20 --svg out.svg --nodes out.csv"
  "camera-seam-map|32 32\n|--heightmap m/pgm/cone8.pgm --height-scale 100 --camera 2,30,2 --view-distance 20 --svg out.svg --nodes out.csv"
  "camera-seam-beyond-advice|32 32\n|--heightmap m/pgm/cone8.pgm --height-scale 1e7 --camera 2,3e6,2 --view-distance 1e8 --svg out.svg"
  "camera-one-row|32 0\n|--camera 16,4,0"
  "camera-seam-svg|64 64\n|--camera 32,3,32 --look-at 40,0,40 --view-distance 9 --svg out.svg"
  "camera-outside-svg|16 16\n|--camera 100,10,100 --look-at 200,0,200 --svg out.svg"
  "camera-one-row-svg|32 0\n|--camera 16,4,0 --svg out.svg"
  "camera-down-svg-node|64 64\n|--camera 32,50,32 --look-at 32,0,32 --svg out.svg --svg-node 1"
  "camera-outside|16 16\n|--camera 100,10,100 --look-at 200,0,200"
  "camera-on-look-at|16 16\n|--camera 1,1,1 --look-at 1,1,1"
  "camera-onto-a-vertex|16 16\n|--camera 8,5,8 --look-at 8,0,8 --svg out.svg"
  "camera-grazing|16 16\n|--camera -3,0,5 --look-at 20,0,7"
  "camera-looking-up|16 16\n|--camera 8,-5,8 --look-at 8,5,8 --nodes out.csv"
  "camera-selected|32 32\n|--camera 2,6,2 --look-at 30,0,30 --view-distance 40 --selected sel.csv --nodes out.csv"
  "camera-selected-map|64 64\n|--heightmap m/png/hole8.png --camera 3,20,3 --look-at 60,0,60 --selected=sel.csv"
  "camera-selected-nothing|32 32\n|--camera -10,5,-10 --look-at -20,5,-20 --selected sel.csv"
  "camera-mesh|32 32\n|--camera 2,6,2 --look-at 30,0,30 --view-distance 40 --mesh out.glb"
  "camera-mesh-map|64 32\n|--heightmap m/png/hole8.png --camera=3,20,3 --look-at 60,0,30 --mesh=out.glb --selected sel.csv"
  "camera-mesh-nothing|32 32\n|--camera -10,5,-10 --look-at -20,5,-20 --mesh out.glb"
  "camera-mesh-odd-height|16 4\n|--camera 1,1,1 --mesh out.glb"
  "camera-from-below-a-map|16 16\n|--heightmap m/pgm/cone8.pgm --camera 7,-50,6 --look-at 8,10,9"
  "camera-wide-over-a-map|64 64\n|--heightmap m/png/ramp16.png --camera 1,30,1 --look-at 64,0,64 --fov 170 --svg out.svg --nodes out.csv"
  "camera-narrow-far|128 128\n|--camera 64,10,-5 --look-at 64,0,128 --fov 5 --view-distance 120"
  "camera-bad-point|16 16\n|--camera 1,2"
  "fov-out-of-range|16 16\n|--camera 1,2,3 --fov 180"
  "viewport-bad|16 16\n|--camera 1,2,3 --viewport 0x10"
  "look-at-without-camera|16 16\n|--look-at 1,2,3"
  "tiles-map|32 32\n|--heightmap m/pgm/cone8.pgm --tiles out --tile-cells 8 --nodes out.csv"
  "tiles-one-row|32 0\n|--tiles=out"
  "svg-unwritable|16 16\n|--svg no/such/folder/out.svg"
  "svg-is-map|16 16\n|--heightmap m/png/ramp16.png --svg m/png/ramp16.png"
)

scratch=$(mktemp -d)
[ -z "${KEEP_OUTPUTS:-}" ] || echo "outputs kept in $scratch"
trap '[ -n "${KEEP_OUTPUTS:-}" ] || rm -rf -- "$scratch"' EXIT

# Runs case $2 (its input $3, arguments $4) with program $1 in folder $5.
run_case() {
  local program=$1 input=$3 folder=$5
  local -a args=()
  [ -z "$4" ] || read -r -a args <<<"$4"
  mkdir -p "$folder/run"
  cp -R "$maps" "$folder/run/m"
  local status=0
  # shellcheck disable=SC2059
  (cd "$folder/run" && printf "$input" | timeout 120 "$program" "${args[@]}" \
    >"$folder/stdout" 2>"$folder/stderr") || status=$?
  # The program's name as it is shown: both builds are called by one name.
  echo "$status" >"$folder/status"
}

differ=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name input args <<<"$entry"
  for side in old new; do
    program=$old
    [ "$side" = old ] || program=$new
    mkdir -p "$scratch/$side/$name"
    # Both builds run as the same name, so that messages naming the program agree.
    ln -sf "$program" "$scratch/$side/terrain-quadtree"
    run_case "$scratch/$side/terrain-quadtree" "$name" "$input" "$args" "$scratch/$side/$name"
  done
  if ! report=$(diff -r "$scratch/old/$name" "$scratch/new/$name" 2>&1); then
    differ=$((differ + 1))
    echo "DIFFERS: $name ($args)"
    printf '%s\n' "$report" | sed -n '1,20s/^/    /p'
  fi
done

echo "${#cases[@]} runs, $differ differ"
[ "$differ" -eq 0 ]
