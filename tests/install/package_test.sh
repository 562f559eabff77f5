#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a folder of
# its own and checks what a desktop, a shell and man will find in it.
# Usage: package_test.sh BUILD_FOLDER VERSION
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/belvik_package_test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    exit 1
fi
deb="$work/package/belvik_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$work/package" >&2; echo "FAIL: no $deb" >&2; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6multimedia6 libsamplerate0; do
    [[ $depends == *"$library "* || $depends == *"$library," || $depends == *"$library" ]] ||
        fail "Depends lacks $library: $depends"
done

dpkg-deb -x "$deb" "$work/root"
usr="$work/root/usr"
app=org.belvik.Belvik
for file in bin/belvik bin/belvik-ratio \
    share/applications/$app.desktop share/metainfo/$app.metainfo.xml \
    share/icons/hicolor/scalable/apps/$app.svg \
    share/icons/hicolor/48x48/apps/$app.png share/icons/hicolor/128x128/apps/$app.png \
    share/icons/hicolor/256x256/apps/$app.png \
    share/man/man1/belvik.1.gz share/man/man1/belvik-ratio.1.gz \
    share/bash-completion/completions/belvik-ratio; do
    [ -s "$usr/$file" ] || fail "missing: /usr/$file"
done

said=$(desktop-file-validate "$usr/share/applications/$app.desktop" 2>&1) || fail "desktop entry: $said"
[ -z "$said" ] || fail "desktop entry: $said"
grep -qx 'MimeType=audio/x-wav;audio/vnd.wave;' "$usr/share/applications/$app.desktop" || fail "no WAV types"
grep -qx "Icon=$app" "$usr/share/applications/$app.desktop" || fail "desktop entry names another icon"
said=$(appstreamcli validate --no-net "$usr/share/metainfo/$app.metainfo.xml" 2>&1) || fail "metainfo: $said"

for size in 48 128 256; do
    got=$(identify -format '%m %wx%h' "$usr/share/icons/hicolor/${size}x${size}/apps/$app.png")
    [ "$got" = "PNG ${size}x${size}" ] || fail "icon of $size: $got"
done

for page in belvik belvik-ratio; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page: $warnings"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "Belvik $version" ||
        fail "man $page does not give the version"
done

for program in belvik belvik-ratio; do
    got=$(env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/$program" --version) || fail "$program --version failed"
    [ "$got" = "$program $version" ] || fail "$program --version said: $got"
done

# What the completion offers after these words (the last one being completed).
completes() {
    bash -c 'source /usr/share/bash-completion/bash_completion
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        _belvik_ratio belvik-ratio "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "' \
        bash "$usr/share/bash-completion/completions/belvik-ratio" "$@"
}
mkdir "$work/files" && touch "$work/files/a.wav" "$work/files/b.txt"
cd "$work/files"
[ "$(completes belvik-ratio --w)" = "--width" ] || fail "completes --w as: $(completes belvik-ratio --w)"
[ "$(completes belvik-ratio --pos 1 --he)" = "--header --help" ] || fail "completes --he as: $(completes belvik-ratio --pos 1 --he)"
[ -z "$(completes belvik-ratio -- --w)" ] || fail "offers options after --: $(completes belvik-ratio -- --w)"
[ "$(completes belvik-ratio '')" = "a.wav" ] || fail "completes a file as: $(completes belvik-ratio '')"
[ "$(completes belvik-ratio -o '')" = "a.wav b.txt" ] || fail "completes -o as: $(completes belvik-ratio -o '')"
[ -z "$(completes belvik-ratio --width '')" ] || fail "completes a width as: $(completes belvik-ratio --width '')"

[ $failures -eq 0 ] || exit 1
echo "package $(basename "$deb") checked"
