#!/usr/bin/env bash
# The Arm64 Windows toolchain unpacks only some parts of each source package
# (cmake/mingw-arm64-toolchain.sh --unpack), with Debian's patches cut to
# them: those parts must come out as dpkg-source -x unpacks them from the
# whole, file for file, byte for byte and mode for mode, and a patch that
# changes nothing in them must be left out. The source package is made here,
# with patches of each kind Debian's have: a plain diff, one that changes
# files inside and outside the parts, a hunk whose lines look like a file's
# header, git's rename, change of mode and new file, a file in a part's
# folder that is left out, and a series with comments.
#
#   toolchain_unpack_test.sh SCRIPT
set -u
source "$(dirname "$0")/common.sh"

script=$(realpath "$1")
need dpkg-source
need patch
scratch
export LC_ALL=C
cd "$work" || fail "no $work"

mkdir -p orig/part/test orig/other debian/patches debian/source
printf 'a\n' >orig/part/a.txt
printf -- '-- x\n++ y\nz\n' >orig/part/b.txt
printf 'c\n' >orig/part/c.txt
printf 't\n' >orig/part/test/t.txt
printf 'o\n' >orig/other/o.txt
printf 'top\n' >orig/README

echo '3.0 (quilt)' >debian/source/format
printf 'pkg (1.0-1) unstable; urgency=low\n\n  * Made by a test.\n\n -- A <a@basel.test>  Mon, 01 Jan 2024 00:00:00 +0000\n' \
    >debian/changelog
printf 'Source: pkg\nMaintainer: A <a@basel.test>\n\nPackage: pkg\nArchitecture: all\nDescription: d\n d\n' >debian/control
cat >debian/patches/01-plain.diff <<'EOF'
Description: a plain diff of a part's file
--- a/part/a.txt
+++ b/part/a.txt
@@ -1 +1,2 @@
 a
+a2
EOF
# its hunk removes "-- x" and "++ y" and adds "-- w" and "+++ v"
cat >debian/patches/02-both.patch <<'EOF'
From: A <a@basel.test>
Subject: inside and outside

---
diff --git a/other/o.txt b/other/o.txt
index 1..2 100644
--- a/other/o.txt
+++ b/other/o.txt
@@ -1 +1 @@
-o
+o2
diff --git a/part/b.txt b/part/b.txt
index 3..4 100644
--- a/part/b.txt
+++ b/part/b.txt
@@ -1,3 +1,3 @@
--- x
-++ y
+-- w
++++ v
 z
diff --git a/README b/README
--- a/README
+++ b/README
@@ -1 +1 @@
-top
+top2
-- 
2.39.5
EOF
# each of git's headers of a part's file followed by that of a file outside
cat >debian/patches/03-git.patch <<'EOF'
Subject: a rename, a mode and a new file, by git

diff --git a/part/a.txt b/part/renamed.txt
similarity index 100%
rename from part/a.txt
rename to part/renamed.txt
diff --git a/other/o.txt b/other/o.txt
index 2..3 100644
--- a/other/o.txt
+++ b/other/o.txt
@@ -1 +1 @@
-o2
+o3
diff --git a/part/c.txt b/part/c.txt
old mode 100644
new mode 100755
diff --git a/README b/README
old mode 100644
new mode 100755
diff --git a/part/new.txt b/part/new.txt
new file mode 100644
index 0000000..5
--- /dev/null
+++ b/part/new.txt
@@ -0,0 +1 @@
+new
EOF
cat >debian/patches/04-outside.patch <<'EOF'
--- a/README
+++ b/README
@@ -1 +1 @@
-top2
+top3
EOF
cat >debian/patches/05-tests.patch <<'EOF'
--- a/part/test/t.txt
+++ b/part/test/t.txt
@@ -1 +1 @@
-t
+t2
EOF
printf '# the plain one first\n01-plain.diff\n02-both.patch   # with a comment\n\n03-git.patch -p1\n04-outside.patch\n05-tests.patch\n' \
    >debian/patches/series

# the source package, made and unpacked whole by dpkg-source
mv orig pkg-1.0
tar -cJf pkg_1.0.orig.tar.xz pkg-1.0
cp -a debian pkg-1.0/
dpkg-source -b pkg-1.0 >build.log 2>&1 || fail "dpkg-source cannot make the package: $(cat build.log)"
dpkg-source -x pkg_1.0-1.dsc whole >whole.log 2>&1 || fail "dpkg-source cannot unpack the package: $(cat whole.log)"
if [ ! -f whole/part/renamed.txt ] || [ ! -x whole/part/c.txt ] || [ "$(cat whole/README)" != top3 ]; then
    fail "dpkg-source did not apply the patches as this test expects"
fi

bash "$script" --unpack "$work/pkg_1.0-1.dsc" "$work/parts" part '!part/test' >unpack.log 2>&1 \
    || fail "--unpack failed: $(cat unpack.log)"
# every file of the parts and of Debian's folder, with its mode, and no other
listing() { (cd "$1" && find part debian \( -path part/test -o -path debian/.pc \) -prune -o ! -type d -printf '%m %p\n' | sort); }
expected=$(listing whole)
[ "$(listing parts)" = "$expected" ] \
    || fail "the parts hold other files than dpkg-source unpacks: $(diff <(echo "$expected") <(listing parts))"
while read -r _ file; do
    cmp -s "whole/$file" "parts/$file" || fail "parts/$file is not as dpkg-source unpacks it: $(diff "whole/$file" "parts/$file")"
done <<<"$expected"
for outside in other README part/test; do
    [ ! -e "parts/$outside" ] || fail "parts/$outside was unpacked, which is no part"
done
for patch in 04-outside.patch 05-tests.patch; do
    grep -qx "left out: $patch, which changes nothing unpacked" unpack.log || fail "$patch was not left out: $(cat unpack.log)"
done
for patch in 01-plain.diff 02-both.patch 03-git.patch; do
    grep -qx "applying $patch" unpack.log || fail "$patch was not applied: $(cat unpack.log)"
done
echo "the parts are as dpkg-source unpacks them"
