#!/usr/bin/env bash
# Makes DIR a Clang toolchain for 64-bit Arm Windows (aarch64-w64-mingw32),
# built here from Debian's own sources, since Debian packages no MinGW-w64
# runtime for Arm64: MinGW-w64's headers and C runtime from the source of
# mingw-w64, and compiler-rt's builtins, libunwind, libc++abi and libc++ from
# that of llvm-toolchain-$llvm_release, all compiled by the machine's Clang and linked
# by its lld, with the stack protector's library of the project's own
# (mingw-arm64-ssp.c), which that runtime lacks. Of each source only what
# the build reads is unpacked, with Debian's patches to it, a fraction of
# the whole. apt reads the machine's sources, as source lists, into a state
# of DIR's own; nothing outside DIR, and CACHE when given, is installed or
# changed.
#
#   mingw-arm64-toolchain.sh [--key] DIR [CACHE]
#   mingw-arm64-toolchain.sh --unpack DSC DIR PART...
#   mingw-arm64-toolchain.sh --llvm-release    (prints the LLVM release it builds with)
#
# DIR/bin holds aarch64-w64-mingw32-clang and -clang++, DIR/include and
# DIR/lib the runtime, and DIR/basel-sources the source packages it was built
# from, a line each: "NAME VERSION". It is built again only when its key
# changes: the files of the archive's sources (Debian's patches among them),
# this script and its other inputs, and the tools that build it (Clang, lld,
# LLVM's tools, CMake, Ninja and make, by their versions). It is built in a
# folder beside its home that takes the home's place when complete, under a
# lock: a failed build leaves the old one as it was, and of two configures at
# once the second waits for the first's and finds it made.
#
# With CACHE, a folder kept between build folders and runs, that home is
# CACHE/mingw-arm64-HASH, HASH the key's, and DIR a link to it: the
# toolchain is built only when CACHE holds none of this key. --key prints
# the name of that folder and then the key, and builds nothing; --unpack
# unpacks the PARTs of a source package as the build does (see unpack).
set -euo pipefail
export LC_ALL=C

# the LLVM release whose runtimes are built, and whose own tools build them
llvm_release=14
mode=build
case ${1:-} in
--llvm-release) echo "$llvm_release" && exit 0 ;;
--key | --unpack) mode=${1#--} && shift ;;
esac
root=${1:?usage: mingw-arm64-toolchain.sh [--key] DIR [CACHE] | --unpack DSC DIR PART...} cache=${2:-}
# absolute, as apt takes its state's paths, and not resolved: DIR may be a link
root=$(realpath -m -s -- "$root")
triple=aarch64-w64-mingw32
sources=(mingw-w64 "llvm-toolchain-$llvm_release")
# What the build reads of each source, folders or files of its orig tarball
# (one with a leading ! left out), found by tracing a build of the whole:
# of LLVM's 115,000 files, the runtimes' CMake and its modules, the
# builtins of compiler-rt, and libunwind, libc++abi and libc++ less libc++'s
# tests and benchmarks, 1,500; of MinGW-w64's, its headers, its C runtime
# and their licence.
declare -A parts=(
    [mingw-w64]="mingw-w64-headers mingw-w64-crt COPYING.MinGW-w64-runtime COPYING"
    [llvm-toolchain-$llvm_release]="cmake runtimes llvm/cmake llvm/utils/llvm-lit compiler-rt/LICENSE.TXT compiler-rt/cmake
        compiler-rt/lib/builtins libunwind libcxxabi libcxx !libcxx/test !libcxx/benchmarks"
)
here=$(cd "$(dirname "$0")" && pwd)
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

die() {
    printf 'basel: the Arm64 Windows toolchain: %s\n' "$1" >&2
    exit 1
}

# the tools that make the toolchain's bytes
makers=(clang clang++ ld.lld "llvm-ar-$llvm_release" "llvm-ranlib-$llvm_release" "llvm-dlltool-$llvm_release" "llvm-windres-$llvm_release" cmake ninja make)
for tool in "${makers[@]}" tar patch; do
    # LLVM's own tools of that release, as the libc++ built here needs: Debian 13 has none
    [[ $tool != *-"$llvm_release" ]] || command -v "$tool" >/dev/null || die "$tool is missing (Debian 12's llvm-$llvm_release)"
    command -v "$tool" >/dev/null || die "$tool is missing (Debian's clang, lld, llvm-$llvm_release, cmake, ninja-build, make and patch)"
done

# Each of those tools by its version, and by the Debian package, at its
# version, of its program and of the LLVM and Clang libraries that hold most
# of its code, where a package holds them: every revision of Debian's Clang
# 14 calls itself 14.0.6.
tool_versions() {
    local tool programs=()
    for tool in "${makers[@]}"; do
        printf '%s: %s\n' "$tool" "$("$tool" --version 2>&1 | sed -n 1p)"
        programs+=("$(readlink -f "$(command -v "$tool")")")
    done
    mapfile -t -O "${#programs[@]}" programs < <(ldd "${programs[@]}" 2>/dev/null \
        | awk '$3 ~ /^\// && $1 ~ /LLVM|clang/ { print $3 }' | xargs -r readlink -f | sort -u)
    # shellcheck disable=SC2016 # dpkg-query's fields
    { dpkg-query -S "${programs[@]}" 2>/dev/null || true; } | sed '/^diversion /d; s/: .*//; s/, /\n/g' | sort -u \
        | xargs -r dpkg-query -W -f='${Package} ${Version}\n'
}

# The part of a unified diff, applied with -p1, that changes files of the
# parts named in $parts, each file's diff with the lines that lead it; the
# rest is dropped. Hunks are read by their line counts, so that a line of
# one that looks like a file's header is taken for what it is; git's header
# of a file may stand alone, for a rename or a mode, and what follows it is
# that file's up to the end of its hunks.
# shellcheck disable=SC2016 # awk's, not the shell's
cut_diff='
function inside(path,   i, p, keep) {
    sub(/^[^\/]*\//, "", path)
    keep = 0
    for (i = 1; i <= n; i++) {
        p = part[i]
        if (p ~ /^!/) {
            p = substr(p, 2)
            if (path == p || index(path, p "/") == 1) return 0
        } else if (path == p || index(path, p "/") == 1) keep = 1
    }
    return keep
}
function count(range,   a) { return split(range, a, ",") > 1 ? a[2] : 1 }
BEGIN { n = split(parts, part, " ") }
old > 0 || new > 0 {
    if (keep) print
    c = substr($0, 1, 1)
    if (c == " " || $0 == "") { old--; new-- }
    else if (c == "-") old--
    else if (c == "+") new--
    if (old <= 0 && new <= 0) git = 0
    next
}
/^diff --git / {
    keep = inside($3) || inside($4)
    if (keep) printf "%s%s\n", lead, $0
    pending = lead = ""
    git = 1
    next
}
pending != "" && /^\+\+\+ / {
    keep = inside(from) || inside($2)
    if (keep) printf "%s%s\n%s\n", lead, pending, $0
    pending = lead = ""
    next
}
pending != "" { lead = lead pending "\n"; pending = "" }
/^--- / { pending = $0; from = $2; next }
/^@@ -[0-9,]+ \+[0-9,]+ @@/ { old = count(substr($2, 2)); new = count(substr($3, 2)); if (keep) print; next }
/^\\/ || git { if (keep) print; next }
{ lead = lead $0 "\n" }
'

# unpack DSC DIR PART...
# The PARTs of a source package of format 3.0 (quilt), as dpkg-source -x
# would unpack them into DIR: of the orig tarball, beside Debian's folder,
# with every patch of Debian's series applied in its order, as dpkg-source
# applies it, without fuzz, each cut to the files of those parts. A patch
# that changes none of them is left out, and named in the log.
unpack() {
    local dsc=$1 dir=$2 files orig debian series name options cut
    shift 2
    grep -qx 'Format: 3.0 (quilt)' "$dsc" || die "$dsc is not of format 3.0 (quilt)"
    files=$(awk '/^Files:/ { f = 1; next } /^[^ ]/ { f = 0 } f { print $3 }' "$dsc")
    ! grep -q '\.orig-' <<<"$files" || die "$dsc has orig tarballs of components, which this script does not unpack"
    orig=$(grep '\.orig\.tar\.[a-z0-9]*$' <<<"$files") || die "$dsc names no orig tarball"
    debian=$(grep '\.debian\.tar\.[a-z0-9]*$' <<<"$files") || die "$dsc names no Debian tarball"
    local members=() excluded=() part
    for part in "$@"; do
        case $part in
        !*) excluded+=("--exclude=*/${part#!}") ;;
        *) members+=("*/$part") ;;
        esac
    done
    # xz decompresses on every core; a part that the tarball lacks fails
    local decompress=()
    case $orig in *.xz) decompress=(-I "xz -T$jobs") ;; esac
    # (each step checked: a function called where its status is tested runs
    # without set -e)
    mkdir -p "$dir" || return
    tar -x -C "$dir" --strip-components=1 --no-same-owner --no-same-permissions "${decompress[@]}" \
        -f "$(dirname "$dsc")/$orig" --wildcards --no-wildcards-match-slash --anchored "${excluded[@]}" "${members[@]}" \
        || die "$orig lacks a part that the build reads ($*)"
    # Debian's folder in place of the orig tarball's own, as dpkg-source does
    rm -rf "$dir/debian" || return
    tar -x -C "$dir" --no-same-owner --no-same-permissions -f "$(dirname "$dsc")/$debian" debian \
        || die "cannot unpack $debian"
    # the vendor's series, where the package has one, as dpkg-source reads it
    series=$dir/debian/patches/debian.series
    [ -f "$series" ] || series=$dir/debian/patches/series
    [ -f "$series" ] || return 0
    while read -r name options; do
        [ -z "$options" ] || [ "$options" = -p1 ] || die "$name: the series gives it options ($options) that dpkg-source does not take"
        cut=$(awk -v parts="$*" "$cut_diff" "$dir/debian/patches/$name") || die "cannot read the patch $name"
        if [ -z "$cut" ]; then
            echo "left out: $name, which changes nothing unpacked"
            continue
        fi
        echo "applying $name"
        patch -d "$dir" -t -F 0 -N -p1 -u -V never -E --no-backup-if-mismatch --reject-file=- <<<"$cut" \
            || die "$name does not apply to $(basename "$dir") without fuzz"
    done < <(sed 's/^[[:space:]]*//; s/[[:space:]]*$//; s/\(^\|[[:space:]]\+\)#.*$//; /^$/d' "$series")
}

# --unpack DSC DIR PART...: a source package's PARTs alone, as the build
# unpacks each source
if [ "$mode" = unpack ]; then
    unpack "$@"
    exit 0
fi

state=$root.apt
mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
# every archive the machine takes binary packages from, as a source list;
# the fields are apt's to fill in, not the shell's
# shellcheck disable=SC2016
apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' | sort -u \
    | awk 'NF == 3 { print "deb-src", $1, $2, $3 }' >"$state/sources.list"
[ -s "$state/sources.list" ] || die "apt knows no archive to take the sources from"
apt=(-q -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache" -o "Dir::State::status=/dev/null"
    -o "Dir::Etc::SourceList=$state/sources.list" -o "Dir::Etc::SourceParts=/nonexistent" -o Debug::NoLocking=1)
[ "$(id -u)" -ne 0 ] || apt+=(-o APT::Sandbox::User=root)
apt-get "${apt[@]}" update >"$state/update.log" 2>&1 || die "apt-get update failed: $(cat "$state/update.log")"

# The files of each source package as the archive has it now; their names
# and hashes, with this script's, its other inputs' and the tools', are the
# toolchain's key.
uris=$(apt-get "${apt[@]}" source --print-uris "${sources[@]}" 2>/dev/null | grep "^'") \
    || die "the archive has no source of ${sources[*]}"
key=$(
    # Debian's patches among them, in its tarball
    awk '{ print $2, $4 }' <<<"$uris"
    sha256sum <"$0"
    sha256sum <"$here/mingw-arm64-ssp.c"
    sha256sum <"$here/../LICENSE"
    tool_versions
)
# the name of its folder in a cache
name=mingw-arm64-$(sha256sum <<<"$key" | cut -c1-16)
if [ "$mode" = key ]; then
    printf '%s\n' "$name" "$key"
    exit 0
fi

if [ -d "$root" ] && [ ! -f "$root/basel-key" ] && [ -n "$(ls -A "$root")" ]; then
    die "$root holds files that this script did not put there; it is left alone"
fi
# The toolchain's home: DIR itself, or the cache's toolchain of this key,
# which DIR then links to, with the downloads beside it.
if [ -n "$cache" ]; then
    mkdir -p "$cache" || die "cannot make the cache folder $cache"
    cache=$(cd "$cache" && pwd)
    home=$cache/$name
    lock=$cache/mingw-arm64.lock downloads=$cache/mingw-arm64.downloads
else
    home=$root lock=$root.lock downloads=$root.downloads
fi
# DIR, a link to the cache's toolchain
link_root() {
    if [ -z "$cache" ] || [ "$(readlink "$root")" = "$home" ]; then
        return
    fi
    ln -sfn "$home" "$root.link"
    # a folder of the script's own that this replaces, as the check above found
    [ -L "$root" ] || rm -rf "$root"
    mv -T "$root.link" "$root"
}
# One build of a toolchain at a time: another that configures meanwhile
# waits for it and finds it made; the build's folders beside the home are
# this one's alone.
exec {held}>>"$lock"
if ! flock -n "$held"; then
    printf -- '-- Waiting for another build of the Arm64 Windows toolchain (%s)\n' "$lock"
    flock "$held"
fi
# a link of DIR into a cache that is no longer used is not DIR's own toolchain
if [ ! -L "$home" ] && [ "$(cat "$home/basel-key" 2>/dev/null)" = "$key" ]; then
    link_root
    exit 0
fi

printf -- '-- Building the Arm64 Windows toolchain from %s into %s\n' "${sources[*]}" "$home"
new=$home.new work=$home.work
rm -rf "$new" "$work"
mkdir -p "$new/bin" "$work" "$downloads"
log=$work/build.log
# a failure shows the end of the log
trap '[ $? -eq 0 ] || { tail -n 40 "$log" >&2; echo "basel: the Arm64 Windows toolchain: the build failed; its log is $log" >&2; }' EXIT

# Downloaded once: the file names carry the versions.
(cd "$downloads" && apt-get "${apt[@]}" source --download-only "${sources[@]}" >>"$log" 2>&1) \
    || die "apt-get source failed"
: >"$new/basel-sources"
for source in "${sources[@]}"; do
    dsc=$(awk -v s="$source" '$2 ~ "^" s "_.*\\.dsc$" { print $2 }' <<<"$uris")
    [ -f "$downloads/$dsc" ] || die "no $dsc downloaded"
    # shellcheck disable=SC2086 # the parts, a word each
    unpack "$downloads/$dsc" "$work/$source" ${parts[$source]} >>"$log" 2>&1 || die "cannot unpack $dsc"
    version=$(sed -n 's/^Version: //p' "$downloads/$dsc")
    printf '%s %s\n' "$source" "$version" >>"$new/basel-sources"
done

# The compilers, which find the runtime beside them wherever DIR ends up:
# LLVM's runtime libraries all, none of GCC's.
# Clang's own headers, and compiler-rt's builtins beside them, are where
# -resource-dir points.
for language in c c++; do
    driver=clang extra=
    [ "$language" = c ] || driver=clang++ extra=' -stdlib=libc++'
    suffix=${driver#clang}
    cat >"$new/bin/$triple-clang$suffix" <<EOF
#!/bin/sh
# $driver for $triple, on the runtime of this folder
root=\$(cd "\$(dirname "\$0")/.." && pwd)
exec $driver --target=$triple --sysroot="\$root" -resource-dir="\$root/clang" --start-no-unused-arguments -fuse-ld=lld -rtlib=compiler-rt -unwindlib=libunwind --end-no-unused-arguments$extra "\$@"
EOF
    chmod +x "$new/bin/$triple-clang$suffix"
done
# llvm-windres takes its target from its name, and preprocesses for it
ln -s "$(command -v llvm-windres-$llvm_release)" "$new/bin/$triple-windres"
mkdir -p "$new/clang/lib/windows"
ln -s "$(clang -print-resource-dir)/include" "$new/clang/include"

# The sources' paths do not reach the libraries, so that they are the same
# whichever folder they were built in.
flags="-O2 -ffile-prefix-map=$work=/usr/src -ffile-prefix-map=$new=/usr/$triple"
tools=(CC="$new/bin/$triple-clang" CXX="$new/bin/$triple-clang++" AR="llvm-ar-$llvm_release" RANLIB="llvm-ranlib-$llvm_release"
    DLLTOOL="llvm-dlltool-$llvm_release" CFLAGS="$flags" CXXFLAGS="$flags")
mingw=$work/mingw-w64 llvm=$work/llvm-toolchain-$llvm_release
# MinGW-w64 links against msvcrt.dll, the C runtime every Windows has.
{
    mkdir -p "$work/headers" && cd "$work/headers"
    "$mingw/mingw-w64-headers/configure" --host=$triple --prefix="$new" --with-default-msvcrt=msvcrt
    make install
} >>"$log" 2>&1 || die "MinGW-w64's headers do not build"

cmake_common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=aarch64
    -DCMAKE_C_COMPILER="$new/bin/$triple-clang" -DCMAKE_CXX_COMPILER="$new/bin/$triple-clang++"
    -DCMAKE_C_COMPILER_WORKS=ON -DCMAKE_CXX_COMPILER_WORKS=ON -DCMAKE_AR="$(command -v llvm-ar-$llvm_release)"
    -DCMAKE_RANLIB="$(command -v llvm-ranlib-$llvm_release)" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags")
# The builtins first: everything linked later needs them.
{
    cmake -S "$llvm/compiler-rt/lib/builtins" -B "$work/builtins" "${cmake_common[@]}" \
        -DCMAKE_C_COMPILER_TARGET=$triple -DCOMPILER_RT_DEFAULT_TARGET_ONLY=ON -DLLVM_CONFIG_PATH= \
        -DCOMPILER_RT_BUILD_BUILTINS=ON
    ninja -C "$work/builtins" -j "$jobs"
    cp "$(find "$work/builtins" -name 'libclang_rt.builtins-aarch64.a')" "$new/clang/lib/windows/"
} >>"$log" 2>&1 || die "compiler-rt's builtins do not build"

{
    mkdir -p "$work/crt" && cd "$work/crt"
    "$mingw/mingw-w64-crt/configure" --host=$triple --prefix="$new" --with-default-msvcrt=msvcrt \
        --disable-lib32 --disable-lib64 --enable-libarm64 "${tools[@]}"
    make -j "$jobs"
    make install
} >>"$log" 2>&1 || die "MinGW-w64's C runtime does not build"

# The stack protector's library, which Clang links with -fstack-protector:
# MinGW-w64 10 has none of its own. libssp_nonshared is empty, as on MinGW.
{
    # shellcheck disable=SC2086 # the flags, a word each
    "$new/bin/$triple-clang" $flags -Wall -Wextra -Werror -c "$here/mingw-arm64-ssp.c" -o "$work/ssp.o"
    llvm-ar-$llvm_release rcs "$new/lib/libssp.a" "$work/ssp.o"
    llvm-ar-$llvm_release rcs "$new/lib/libssp_nonshared.a"
} >>"$log" 2>&1 || die "the stack protector's library does not build"

# Static libraries on Windows' own threads; libc++abi goes into libc++.a.
{
    cmake -S "$llvm/runtimes" -B "$work/runtimes" "${cmake_common[@]}" -DCMAKE_INSTALL_PREFIX="$new" \
        -DCMAKE_CXX_COMPILER_TARGET=$triple -DLLVM_PATH="$llvm/llvm" \
        -DLLVM_ENABLE_RUNTIMES="libunwind;libcxxabi;libcxx" \
        -DLIBUNWIND_USE_COMPILER_RT=ON -DLIBUNWIND_ENABLE_SHARED=OFF -DLIBUNWIND_ENABLE_STATIC=ON \
        -DLIBCXXABI_USE_COMPILER_RT=ON -DLIBCXXABI_USE_LLVM_UNWINDER=ON -DLIBCXXABI_ENABLE_SHARED=OFF \
        -DLIBCXXABI_LIBDIR_SUFFIX= -DLIBCXXABI_HAS_WIN32_THREAD_API=ON \
        -DLIBCXX_USE_COMPILER_RT=ON -DLIBCXX_ENABLE_SHARED=OFF -DLIBCXX_ENABLE_STATIC=ON \
        -DLIBCXX_ENABLE_STATIC_ABI_LIBRARY=ON -DLIBCXX_CXX_ABI=libcxxabi -DLIBCXX_LIBDIR_SUFFIX= \
        -DLIBCXX_INCLUDE_TESTS=OFF -DLIBCXX_INCLUDE_BENCHMARKS=OFF -DLIBCXX_ENABLE_ABI_LINKER_SCRIPT=OFF \
        -DLIBCXX_HAS_WIN32_THREAD_API=ON
    ninja -C "$work/runtimes" -j "$jobs"
    ninja -C "$work/runtimes" install
} >>"$log" 2>&1 || die "libunwind, libc++abi and libc++ do not build"

# the sources' licences, for the notices of what is linked in
mkdir -p "$new/licenses"
cp "$mingw/COPYING.MinGW-w64-runtime/COPYING.MinGW-w64-runtime.txt" "$new/licenses/mingw-w64-runtime.txt" 2>/dev/null \
    || cp "$mingw/COPYING" "$new/licenses/mingw-w64.txt"
for project in libcxx libcxxabi libunwind compiler-rt; do
    cp "$llvm/$project/LICENSE.TXT" "$new/licenses/$project.txt"
done

# What the toolchain holds, as a dpkg database of its own (var/lib/dpkg),
# so that dpkg-query --admindir names the source package, version and
# copyright file of each library a program links from it, as it does for
# Debian's own toolchains: MinGW-w64's runtime, LLVM's runtimes and the
# project's stack protector, a package each, with its files and copyright.
# Their Origin is ours: they are no packages of Debian's, only built from its
# sources.
db=$new/var/lib/dpkg
# package NAME SOURCE VERSION COPYRIGHT FILES DESCRIPTION
package() {
    cat >>"$db/status" <<EOF
Package: $1
Status: install ok installed
Priority: optional
Section: devel
Architecture: all
Origin: basel
Source: $2
Version: $3
Maintainer: basel's Arm64 Windows toolchain <cmake/mingw-arm64-toolchain.sh>
Description: $6

EOF
    mkdir -p "$new/usr/share/doc/$1"
    cp "$4" "$new/usr/share/doc/$1/copyright"
    printf '%s\n' "$5" "/usr/share/doc/$1/copyright" >"$db/info/$1.list"
}
{
    mkdir -p "$db/info" "$db/updates" "$db/triggers"
    : >"$db/status"
    llvm_files=$({
        # CMake's manifest ends without a newline
        sed "s|^$new||" "$work/runtimes/install_manifest.txt" && echo
        echo /clang/lib/windows/libclang_rt.builtins-aarch64.a
    } | sed '/^$/d' | sort -u)
    ssp_files=$(printf '%s\n' /lib/libssp.a /lib/libssp_nonshared.a)
    mingw_files=$(cd "$new" && find include lib -type f | sed 's|^|/|' | sort \
        | comm -23 - <(printf '%s\n' "$llvm_files" "$ssp_files" | sort))
    version_of() { awk -v s="$1" '$1 == s { print $2 }' "$new/basel-sources"; }
    package mingw-w64-aarch64-dev mingw-w64 "$(version_of mingw-w64)" "$mingw/debian/copyright" "$mingw_files" \
        "MinGW-w64's headers and C runtime for Arm64 Windows"
    package llvm-runtimes-aarch64-w64-mingw32 llvm-toolchain-$llvm_release "$(version_of llvm-toolchain-$llvm_release)" \
        "$llvm/debian/copyright" "$llvm_files" "compiler-rt's builtins, libunwind, libc++abi and libc++ for Arm64 Windows"
    # the project's own, under its licence, at a version of its source's hash
    {
        printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n'
        printf 'Files: *\nCopyright: %s\nLicense: expat\n' "$(sed -n 's/^Copyright (c) //p' "$here/../LICENSE")"
        sed -n '/^Permission/,$p' "$here/../LICENSE" | sed 's/^$/./; s/^/ /'
    } >"$work/ssp-copyright"
    package basel-ssp-aarch64-w64-mingw32 basel "0+$(sha256sum <"$here/mingw-arm64-ssp.c" | cut -c1-12)" \
        "$work/ssp-copyright" "$ssp_files" "the stack protector's runtime of the basel project (cmake/mingw-arm64-ssp.c)"
} >>"$log" 2>&1 || die "the toolchain's dpkg database cannot be written"

printf '%s\n' "$key" >"$new/basel-key"
# into place, the one it replaces put aside first, so that no one sees a home
# without a toolchain of its key or with half of one
rm -rf "$home.old"
if [ -e "$home" ] || [ -L "$home" ]; then
    mv -T "$home" "$home.old"
fi
mv -T "$new" "$home"
rm -rf "$home.old" "$work"
link_root
