#!/usr/bin/env bash
# Renders every review fixture in Chinese, English and Spanish, light and dark, under a
# virtual X display into build/screenshots/ (NAME-LANG-THEME.png). Look at every picture:
# missing-glyph boxes, clipped texts (Spanish is the longest), the dark palette.
set -euo pipefail
cd "$(dirname "$0")/.."

preset="${PRESET:-dev}"
build="build/${preset}"
out="build/screenshots"

cmake --build --preset "${preset}" -j "${JOBS:-3}" --target orvanel_ui_preview
mkdir -p "${out}"
QT_QPA_PLATFORM=xcb scripts/with-xvfb.sh -s "-screen 0 1280x800x24" \
  "${build}/tools/ui_preview/orvanel_ui_preview" --all "${out}"
echo "screenshots in ${out}"
