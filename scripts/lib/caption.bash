# The player window's caption, read from the one place the code states it.
# Sourced by the tests that look for the window; sets $caption.
caption=$(sed -n 's/.*windowCaption = "\(.*\)";.*/\1/p' "$(dirname "${BASH_SOURCE[0]}")/../../player/PlayerWindow.h")
if [ -z "$caption" ]; then
  echo "caption.bash: no windowCaption in player/PlayerWindow.h" >&2
  exit 1
fi
