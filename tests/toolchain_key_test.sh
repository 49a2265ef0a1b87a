#!/usr/bin/env bash
# The Arm64 Windows toolchain's key (cmake/mingw-arm64-toolchain.sh --key),
# which names its folder in a cache, changes with each of its inputs: a
# source package's files (a patch of Debian's among them), the script, the
# stack protector's source, the licence, and each tool that builds it, by
# its version or its Debian package's; and it stays the same for the same
# inputs, whichever build folder asks. The archive and the tools are
# stand-ins on PATH, so nothing is downloaded or built.
#
#   toolchain_key_test.sh SCRIPT
set -u
source "$(dirname "$0")/common.sh"

script=$1
need tar
need sha256sum
scratch
export LC_ALL=C

# the script and its inputs, copied, so that each can be changed
tree=$work/tree
mkdir -p "$tree/cmake"
cp "$script" "$(dirname "$script")/mingw-arm64-ssp.c" "$tree/cmake/"
cp "$(dirname "$script")/../LICENSE" "$tree/"

# The archive: a source package of each name, its files in $work/archive,
# Debian's tarball made from $work/debian-SOURCE.
archive=$work/archive
mkdir -p "$archive"
# make_source SOURCE VERSION
make_source() {
    local source=$1 version=$2 debian=$work/debian-$1
    mkdir -p "$debian/debian/patches" "$work/orig-$1/$1-$version"
    [ -f "$debian/debian/patches/series" ] || {
        echo fix.patch >"$debian/debian/patches/series"
        printf -- '--- a/README\n+++ b/README\n@@ -1 +1 @@\n-old\n+new\n' >"$debian/debian/patches/fix.patch"
    }
    echo old >"$work/orig-$1/$1-$version/README"
    rm -f "$archive/${source}_"*
    tar -C "$work/orig-$1" -cJf "$archive/${source}_$version.orig.tar.xz" --mtime=@0 --sort=name "$source-$version"
    tar -C "$debian" -cJf "$archive/${source}_$version-1.debian.tar.xz" --mtime=@0 --sort=name debian
    printf 'Format: 3.0 (quilt)\nSource: %s\nVersion: %s-1\n' "$source" "$version" >"$archive/${source}_$version-1.dsc"
}
declare -A upstream=([mingw-w64]=10.0.0 [llvm-toolchain-14]=14.0.6)
for source in "${!upstream[@]}"; do
    make_source "$source" "${upstream[$source]}"
done

bin=$work/bin
mkdir -p "$bin"
cat >"$bin/apt-get" <<'EOF'
#!/usr/bin/env bash
# apt-get indextargets ... | [OPTIONS] update | [OPTIONS] source --print-uris SOURCE...
case " $* " in
*" indextargets "*) echo "http://archive.basel.test/debian bookworm main" ;;
*" update "*) ;;
*" source --print-uris "*)
    for file in "$ARCHIVE"/*; do
        printf "'file://%s' %s %s SHA256:%s\n" "$file" "$(basename "$file")" "$(stat -c %s "$file")" \
            "$(sha256sum <"$file" | cut -d' ' -f1)"
    done
    ;;
*) echo "apt-get stand-in: $*" >&2; exit 100 ;;
esac
EOF
# Each tool prints the version $VERSIONS gives it; dpkg-query names the
# package of each, at the version $VERSIONS gives the package.
tools=(clang clang++ ld.lld llvm-ar-14 llvm-ranlib-14 llvm-dlltool-14 llvm-windres-14 cmake ninja make)
versions=$work/versions
for tool in "${tools[@]}"; do
    cat >"$bin/$tool" <<'EOF'
#!/usr/bin/env bash
awk -v t="$(basename "$0")" '$1 == t { $1 = ""; print substr($0, 2) }' "$VERSIONS"
EOF
    printf '%s %s version 1.0\n' "$tool" "$tool" >>"$versions"
    printf 'package:%s %s-package 1.0-1\n' "$tool" "$tool" >>"$versions"
done
cat >"$bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
# dpkg-query -S PATH... | -W -f=FORMAT PACKAGE...
if [ "$1" = -S ]; then
    shift
    for path in "$@"; do
        echo "$(basename "$path")-package: $path"
    done
    exit 0
fi
shift 2
for package in "$@"; do
    awk -v p="$package" '$2 == p { print $2, $3 }' "$VERSIONS"
done
EOF
chmod +x "$bin"/*
export PATH=$bin:$PATH ARCHIVE=$archive VERSIONS=$versions

# key [DIR]: the name of the toolchain's folder, and its key, for the inputs as they are now
key() {
    bash "$tree/cmake/mingw-arm64-toolchain.sh" --key "${1:-$work/build/mingw-arm64}" 2>"$work/key.err" \
        || fail "--key failed: $(cat "$work/key.err")"
}
base=$(key)
name=$(head -n 1 <<<"$base")
[[ $name =~ ^mingw-arm64-[0-9a-f]{16}$ ]] || fail "the toolchain's folder is named $name"
[ "$(key)" = "$base" ] || fail "the same inputs give another key"
[ "$(key "$work/other/mingw-arm64")" = "$base" ] || fail "another build folder gives another key"

# changed WHAT: the input changed since the last key gives another name
last=$base
changed() {
    local now
    now=$(key)
    [ "$(head -n 1 <<<"$now")" != "$(head -n 1 <<<"$last")" ] || fail "the key is the same after a change of $1"
    last=$now
}

echo '# a comment' >>"$tree/cmake/mingw-arm64-toolchain.sh"
changed "the script"
echo '/* a comment */' >>"$tree/cmake/mingw-arm64-ssp.c"
changed "the stack protector's source"
echo >>"$tree/LICENSE"
changed "the licence"
# Debian's patches are in its tarball: a changed one is a tarball of the
# same name and another hash
for source in mingw-w64 llvm-toolchain-14; do
    version=${upstream[$source]}
    make_source "$source" "$version"
    [ "$(key)" = "$last" ] || fail "the same $source, packed again, gives another key"
    printf -- '--- a/README\n+++ b/README\n@@ -1 +1 @@\n-old\n+newer\n' >"$work/debian-$source/debian/patches/fix.patch"
    make_source "$source" "$version"
    changed "a patch of $source"
    make_source "$source" "$version.1"
    changed "the version of $source"
done
for tool in "${tools[@]}"; do
    sed -i "s/^$tool $tool version 1.0\$/$tool $tool version 1.1/" "$versions"
    changed "the version $tool prints"
    sed -i "s/^package:$tool $tool-package 1.0-1\$/package:$tool $tool-package 1.0-2/" "$versions"
    changed "the version of the package of $tool"
done
echo "the key changes with each input"
