# Shared by the scripts that build guests into the cache outside the checkout (sourced, not run).
# A build NAME with key KEY lives in $ZV_CACHE_BASE/NAME-KEY; $ZV_CACHE_BASE/NAME is a symbolic link
# to the one last built or asked for, switched in one rename, so a half build is never taken as done.
# Builds of other keys (other versions of the scripts) are kept a while, so that checkouts of two
# versions do not rebuild in turn.
# The cache is $ZV_GUEST_CACHE, else /var/cache/zelva-guests for root and ~/.cache/zelva-guests for
# anyone else.
if [ -n "${ZV_GUEST_CACHE:-}" ]; then
  ZV_CACHE_BASE=$ZV_GUEST_CACHE
elif [ "$(id -u)" -eq 0 ]; then
  ZV_CACHE_BASE=/var/cache/zelva-guests
else
  ZV_CACHE_BASE=${XDG_CACHE_HOME:-$HOME/.cache}/zelva-guests
fi

# zv_install_packages PACKAGE...: installs the Debian packages that are missing (progress on stderr).
zv_install_packages() {
  local missing=() p sudo=""
  for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}" >&2
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# zv_cache_ready NAME KEY FILE...: true when NAME was built with KEY and holds every FILE; the link
# NAME then points to that build.
zv_cache_ready() {
  local dir=$ZV_CACHE_BASE/$1-$2 f
  [ "$(cat "$dir/key" 2>/dev/null)" = "$2" ] || return 1
  for f in "${@:3}"; do [ -s "$dir/$f" ] || return 1; done
  [ "$(readlink "$ZV_CACHE_BASE/$1" 2>/dev/null)" = "$1-$2" ] || zv_cache_link "$1" "$2"
}

# zv_cache_link NAME KEY: points the link NAME at the build NAME-KEY in one rename.
zv_cache_link() {
  ln -sfn "$1-$2" "$ZV_CACHE_BASE/.$1.link.$$"
  if [ -e "$ZV_CACHE_BASE/$1" ] && [ ! -L "$ZV_CACHE_BASE/$1" ]; then rm -rf "${ZV_CACHE_BASE:?}/$1"; fi
  mv -T "$ZV_CACHE_BASE/.$1.link.$$" "$ZV_CACHE_BASE/$1"
}

# zv_cache_lock NAME: holds a lock on NAME for the rest of the script, so that two runs do not build
# the same thing at once.
zv_cache_lock() {
  mkdir -p "$ZV_CACHE_BASE"
  exec 9>"$ZV_CACHE_BASE/.$1.lock"
  flock 9
}

# zv_cache_workdir NAME KEY: prints a fresh work directory for the build (under the lock, so work
# directories left by runs that were killed go too).
zv_cache_workdir() {
  local work=$ZV_CACHE_BASE/$1-$2.work
  rm -rf "$ZV_CACHE_BASE/$1"-*.work
  mkdir -p "$work"
  echo "$work"
}

# zv_cache_publish NAME KEY DIR: makes DIR (a finished build on the same file system) the build
# NAME-KEY and the linked one; of the other builds of NAME only the three newest are kept.
zv_cache_publish() {
  local name=$1 key=$2 final=$ZV_CACHE_BASE/$1-$2 old
  echo "$key" > "$3/key"
  rm -rf "$final"
  mv "$3" "$final"
  zv_cache_link "$name" "$key"
  ls -1dt "$ZV_CACHE_BASE/$name"-* | grep -v '\.work$' | grep -vxF "$final" | tail -n +4 |
    while IFS= read -r old; do rm -rf "$old"; done || true
}
