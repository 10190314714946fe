# The Debian 12 packages of the project, in three sets, and the installer
# that scripts/setup and scripts/test share (sourced, not run).
#   vexa_build_packages   building and running the program: scripts/setup
#   vexa_oracle_packages  the unit tests, the outside tools that judge the
#                         program's output and the benchmarks: scripts/test
#   vexa_fuzz_packages    the opt-in fuzzers: VEXA_FUZZ=1 scripts/test

vexa_build_packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # libraries the engine links
  libfmt-dev zlib1g-dev libbrotli-dev libdeflate-dev
  libmupdf-dev libmujs-dev libgumbo-dev libjbig2dec0-dev
  libpng-dev libjpeg62-turbo-dev libtiff-dev libgif-dev libopenjp2-7-dev liblcms2-dev
  libfreetype-dev libharfbuzz-dev libicu-dev libtbb-dev
  nlohmann-json3-dev libpugixml-dev libexpat1-dev libmozjs-102-dev
  # fonts embedded at build time
  fonts-inter fonts-urw-base35 fonts-noto-core fonts-dancingscript
  # the sRGB ICC profile of PDF/A output intents, embedded at build time
  colord-data
  # Adobe's CJK CMaps and CID-to-Unicode tables, read when a page's text
  # is in a predefined CJK encoding
  poppler-data
  # lp, lpstat and lpoptions, through which doc_print reaches the spooler
  cups-client
  # Russian and Spanish text recognition: libtesseract 5 (its C interface's
  # declarations at build time; the library is opened when such a page is
  # read) and the language data it reads them with (English beside Russian)
  libtesseract-dev libtesseract5 tesseract-ocr-rus tesseract-ocr-spa tesseract-ocr-eng
  # the complete dictionaries that tell a word of the language from a
  # misreading in OCR word correction (read at run time, with libhunspell)
  libhunspell-dev hunspell-ru hunspell-es hunspell-en-us
)

vexa_oracle_packages=(
  # the unit tests and the benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3
  # outside oracles used by the tests and the corpus checks
  qpdf poppler-utils mupdf-tools python3-pikepdf python3-pil pdftk-java pngcheck libtiff-tools hyperfine time
  jbig2dec
  # the peer the batch benchmark times (scripts/batch-corpus-check)
  parallel
  # a measuring peer of bench/optimize-vs-peers.sh only
  ghostscript
  # text recognition oracles and page images of the OCR tests and benchmarks only
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-fra tesseract-ocr-rus tesseract-ocr-spa imagemagick
  # readers of the office exports and table workbooks in the corpus checks only
  pandoc libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui python3-openpyxl python3-docx
  libxml2-utils
  # the fonts an office install lays documents out with: LibreOffice's own defaults (Liberation) and the
  # metric twins of Calibri and Cambria, which the slide and word-processor themes name; without them
  # LibreOffice falls back to wider faces and wraps table cells the source's text fits
  fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea
  # the print spooler and its PDF queue of the printing checks
  cups printer-driver-cups-pdf
  # the system-call tracer of the confinement checks (scripts/confinement-race-check,
  # scripts/ocr-confinement-check)
  strace
  # the function finder of scripts/function-lengths
  universal-ctags
)

# clang 19: older clang cannot read std::expected.
vexa_fuzz_packages=(clang-19 libclang-rt-19-dev)

# vexa_install_packages <package>...
# Installs those of the packages that are not installed yet (through sudo
# when not root); a machine that has them all runs no apt at all.
vexa_install_packages() {
  local sudo_cmd=() missing=() p
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# vexa_install_node
# Node.js and npm, for the packages that ship the text recognition runtime
# and models and for the test clients; a machine that already has node keeps
# its own.
vexa_install_node() {
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    vexa_install_packages nodejs npm
  fi
}
