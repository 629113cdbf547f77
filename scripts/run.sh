#!/usr/bin/env bash
# Installs what is missing, builds, prepares the demo work folder on first use and starts the workstation.
#   bash scripts/run.sh [WORKDIR]      (default: demo/ in the project folder)
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kvp_install
kvp_build
WORK="${1:-${KVP_HOME:-$KVP_ROOT/demo}}"
mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
if [ ! -f "$WORK/database" ]; then
  "$KVP_BUILD/src/tools/kvp-db" create "$WORK/kvp.fdb" --demo
  printf '%s\n' "$WORK/kvp.fdb" > "$WORK/database"
  # a provider's account file for "Импорт данных" (loaded once, then deleted by the import)
  mkdir -p "$WORK/imp"
  cp "$KVP_ROOT/schema/demo/imp/"*.txt "$WORK/imp/"
fi
if [ ! -f "$WORK/fr.ini" ]; then
  cp "$KVP_ROOT/scripts/demo-fr.ini" "$WORK/fr.ini"
fi
echo "Рабочая папка: $WORK"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  # No display: the window is served by Qt's own VNC server (platform "vnc"); a person reaches it from
  # another computer through an SSH tunnel with any VNC viewer. Qt 6.4's VNC server has no address option
  # and no password: on a computer others can reach, close the port to them (firewall) and use the tunnel.
  PORT="${KVP_VNC_PORT:-5900}"
  HOST="$(hostname -f 2>/dev/null || hostname)"
  echo "Нет дисплея: окно программы доступно по VNC на порту $PORT этого компьютера (127.0.0.1:$PORT)."
  echo "С другого компьютера откройте туннель SSH:"
  echo "  ssh -N -L $PORT:127.0.0.1:$PORT $(id -un)@$HOST"
  echo "и подключитесь любым клиентом VNC (vncviewer, Remmina, TigerVNC) к localhost:$PORT."
  echo "Закройте порт $PORT для других компьютеров: сервер VNC программы не спрашивает пароль."
  export QT_QPA_PLATFORM="vnc:size=1280x800:port=$PORT"
  export QT_QPA_FONTDIR="${QT_QPA_FONTDIR:-/usr/share/fonts/truetype/dejavu}"
fi
exec "$KVP_BUILD/src/app/kvp" --workdir "$WORK"
