# Shared by the scripts that build guests into the cache outside the checkout (sourced, not run).
# A cached build NAME lives in $ZV_CACHE_BASE/NAME-KEY; $ZV_CACHE_BASE/NAME is a symbolic link to the
# finished one, switched in one rename, so a half build is never taken as done.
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

# zv_cache_ready NAME KEY FILE...: true when the cached NAME was built with KEY and holds every FILE.
zv_cache_ready() {
  local dir=$ZV_CACHE_BASE/$1 key=$2 f
  shift 2
  [ "$(cat "$dir/key" 2>/dev/null)" = "$key" ] || return 1
  for f in "$@"; do [ -s "$dir/$f" ] || return 1; done
}

# zv_cache_lock NAME: holds a lock on NAME for the rest of the script, so that two runs do not build
# the same thing at once.
zv_cache_lock() {
  mkdir -p "$ZV_CACHE_BASE"
  exec 9>"$ZV_CACHE_BASE/.$1.lock"
  flock 9
}

# zv_cache_workdir NAME KEY: prints a fresh work directory for the build.
zv_cache_workdir() {
  local work=$ZV_CACHE_BASE/$1-$2.work
  rm -rf "$work"
  mkdir -p "$work"
  echo "$work"
}

# zv_cache_publish NAME KEY DIR: makes DIR (a finished build on the same file system) the cached NAME
# and removes older builds of NAME.
zv_cache_publish() {
  local name=$1 key=$2 dir=$3 final=$ZV_CACHE_BASE/$1-$2 old
  echo "$key" > "$dir/key"
  rm -rf "$final"
  mv "$dir" "$final"
  ln -sfn "$name-$key" "$ZV_CACHE_BASE/.$name.link"
  if [ -e "$ZV_CACHE_BASE/$name" ] && [ ! -L "$ZV_CACHE_BASE/$name" ]; then rm -rf "${ZV_CACHE_BASE:?}/$name"; fi
  mv -T "$ZV_CACHE_BASE/.$name.link" "$ZV_CACHE_BASE/$name"
  for old in "$ZV_CACHE_BASE/$name"-*; do
    [ "$old" = "$final" ] || rm -rf "$old"
  done
}
