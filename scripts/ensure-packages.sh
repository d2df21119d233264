#!/bin/sh
# Makes sure the named Debian packages are installed. As root it installs the
# missing ones; otherwise it prints the one command that would and fails.
missing=""
for package in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $package" ;;
    esac
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq $missing >/dev/null || exit 1
    exit 0
fi
echo "Missing Debian packages. Install them with:" >&2
echo "    sudo apt-get install$missing" >&2
exit 1
