# shellcheck shell=bash
# apt_root ROOT: an apt of its own in ROOT, with no sources: its own lists,
# cache and dpkg database, and packages unpacked into ROOT/target, as a
# user who is not root can run it. APT_CONFIG=ROOT/apt.conf selects it.
apt_root() {
    local root=$1
    mkdir -p "$root/etc/apt/sources.list.d" "$root/etc/apt/preferences.d" "$root/etc/apt/apt.conf.d" \
        "$root/lists/partial" "$root/cache/archives/partial" "$root/target/var/lib/dpkg/info" \
        "$root/target/var/lib/dpkg/updates" "$root/target/usr/bin"
    : >"$root/target/var/lib/dpkg/status"
    : >"$root/etc/apt/sources.list"
    cat >"$root/apt.conf" <<APT
Dir::Etc "$root/etc/apt";
Dir::State::Lists "$root/lists";
Dir::State::status "$root/target/var/lib/dpkg/status";
Dir::Cache "$root/cache";
Dir::Log "$root";
Debug::NoLocking "true";
APT::Sandbox::User "root";
DPkg::Options { "--root=$root/target"; "--admindir=$root/target/var/lib/dpkg"; "--log=$root/dpkg.log";
                "--force-not-root"; "--force-script-chrootless"; };
DPkg::Pre-Install-Pkgs "";
DPkg::Post-Invoke "";
APT
}
