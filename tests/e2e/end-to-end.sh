#!/usr/bin/env bash
# The application end to end, in an X display with a window manager (run it through scripts/with-display):
#   end-to-end.sh APP PORTAL_PROGRAM ONLINE_KEY SCREENSHOT_FOLDER
# The test portal serves the demo data (demo/), signed with ONLINE_KEY, which APP trusts; every run of the
# application has a temporary home folder of its own. Checked:
#   - window mode: one window, of the content's size, centred on the screen with its frame; the product rows show;
#     an update button installs the stand-in package, and after the install watcher and the final refresh the row
#     is up to date; the log file tells the same;
#   - a second launch hands over to the running instance, which comes to the front; a launch with another home
#     folder is another instance; a killed instance does not stop the next launch; the window manager cannot make
#     the content smaller than its minimum;
#   - background mode: its two log lines, a second launch opens the window, and the process ends about 8000 ms after
#     the start-up sequence.
# Every wait polls, with a deadline, for the state the next step needs, and a failed wait prints what it saw last.
# Prints the time from launch until the rows show and the resident memory once they do.
set -euo pipefail

app=$1
portal=$2
key=$3
shots=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
mkdir -p "$shots"

started_pids=()
app_pids=()
cleanup()
{
  for pid in "${started_pids[@]}"; do
    { kill -9 "$pid" && wait "$pid"; } 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

now_ms() { date +%s%3N; }

log_of() { echo "$1/.config/OSTREVALDA/Trovik/trovik.log"; }

# What the last check saw, for the message of a wait that fails.
seen=""

fail()
{
  echo "FAIL: $*" >&2
  [ -z "$seen" ] || echo "last seen: $seen" >&2
  for pid in "${app_pids[@]}"; do
    has_ended "$pid" || { echo "--- windows of process $pid" >&2; describe_windows "$pid" >&2; }
  done
  echo "--- active window: $(xdotool getactivewindow 2>/dev/null || echo none)" >&2
  for home in "$work"/home-*; do
    [ -f "$(log_of "$home")" ] && { echo "--- log of $home" >&2; tr -d '\r' <"$(log_of "$home")" >&2; }
  done
  exit 1
}

# poll_for MS COMMAND...: runs COMMAND every 50 ms until it succeeds; false after MS milliseconds.
poll_for()
{
  local deadline=$(($(now_ms) + $1))
  shift
  seen=""
  until "$@"; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# wait_for MS WHAT COMMAND...: the same, but fails after MS milliseconds, saying what it waited for.
wait_for()
{
  local ms=$1 what=$2
  shift 2
  poll_for "$ms" "$@" || fail "timed out waiting for $what"
}

# The log file with its CR LF line ends made plain.
log_text() { tr -d '\r' 2>/dev/null <"$(log_of "$1")" || true; }
log_has() { log_text "$1" | grep -qxF -- "$2"; }
log_count() { log_text "$1" | grep -cxF -- "$2" || true; }

# launch HOME ARGS...: starts the application with that home folder; its pid goes to $launched.
launch()
{
  local home=$1
  shift
  HOME=$home TMPDIR=$work/tmp "$app" "$@" >>"$home.out" 2>&1 &
  launched=$!
  started_pids+=("$launched")
  app_pids+=("$launched")
}

has_ended() { ! kill -0 "$1" 2>/dev/null; }

# --- Windows. Ids come only from xdotool (decimal) and are checked before any X tool is given one.
title="OSTREVALDA Trovik"
content_width=1000
content_height=660

need_id() { [ -n "$1" ] || fail "an X tool was about to be given an empty window id"; }

# geometry_of WINDOW: "x y width height map-state" of the window's content on the screen; fails once it is gone.
geometry_of()
{
  need_id "$1"
  xwininfo -id "$1" 2>/dev/null | awk -F: '
    /Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 }
    /^ *Width/ { w = $2 } /^ *Height/ { h = $2 } /Map State/ { m = $2 }
    END { if (w == "") exit 1; gsub (/ /, "", m); printf "%d %d %d %d %s\n", x, y, w, h, m }'
}

# The process's visible windows, whatever their title.
visible_windows() { xdotool search --all --onlyvisible --pid "$1" 2>/dev/null || true; }
titled_windows() { xdotool search --all --onlyvisible --pid "$1" --name "^$title\$" 2>/dev/null || true; }

describe_windows()
{
  local id
  for id in $(xdotool search --all --pid "$1" 2>/dev/null); do
    echo "  $id \"$(xdotool getwindowname "$id" 2>/dev/null)\": $(geometry_of "$id" || echo gone)"
  done
}

# main_window_ready PID: the process shows one visible window, titled as the application, of the content's size,
# and it is the one seen at the previous check too (a window that JUCE replaces is no window to work with). It is
# then in $window. Every window so titled that a check has seen visible is in $titled_seen.
candidate=""
titled_seen=""
main_window_ready()
{
  local ids id geometry width height
  ids=$(titled_windows "$1")
  for id in $ids; do
    [[ " $titled_seen " == *" $id "* ]] || titled_seen+=" $id"
  done
  seen="visible windows of process $1 titled \"$title\": ${ids:-none}"
  if [ "$(wc -w <<<"$ids")" != 1 ] || ! geometry=$(geometry_of "$ids"); then
    candidate=""
    return 1
  fi
  seen="the window $ids of process $1 at $geometry (x y width height)"
  read -r _ _ width height _ <<<"$geometry"
  if [ "$width $height" != "$content_width $content_height" ]; then
    candidate=""
    return 1
  fi
  [ "$candidate" = "$ids" ] && window=$ids && return 0
  candidate=$ids
  return 1
}

# wait_for_main_window PID: waits for it and leaves its id in $window. Polled from the launch on, it also sees most
# windows shown before it, such as a placeholder that the real window replaces.
wait_for_main_window()
{
  window=""
  candidate=""
  titled_seen=""
  wait_for 30000 "the main window of process $1" main_window_ready "$1"
  [ "$titled_seen" = " $window" ] || fail "process $1 showed other windows before its main window $window:$titled_seen"
}

has_no_window() { [ -z "$(visible_windows "$1")" ]; }
is_active() { need_id "$1"; [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
activate()
{
  is_active "$1" && return 0
  xdotool windowactivate "$1" 2>/dev/null
  seen="active window $(xdotool getactivewindow 2>/dev/null || echo none), wanted $1"
  is_active "$1"
}

# The frame that the window manager draws around a window: "left right top bottom".
frame_of() { need_id "$1"; xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ,; }
# The screen less the window manager's panels: "x y width height".
work_area() { xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.* = //p' | tr -d , | cut -d' ' -f1-4; }

# frame_is_centred WINDOW: the window with its frame is centred on the work area, to the pixel.
frame_is_centred()
{
  local x y w h left right top bottom ax ay aw ah geometry frame
  geometry=$(geometry_of "$1") || { seen="the window $1 is gone"; return 1; }
  read -r x y w h _ <<<"$geometry"
  frame=$(frame_of "$1")
  [ -n "$frame" ] || { seen="the window $1 has no frame yet"; return 1; }
  read -r left right top bottom <<<"$frame"
  read -r ax ay aw ah <<<"$(work_area)"
  local margin_left=$((x - left - ax)) margin_right=$((ax + aw - (x + w + right)))
  local margin_top=$((y - top - ay)) margin_bottom=$((ay + ah - (y + h + bottom)))
  seen="the window $1 with its frame ($left $right $top $bottom) leaves margins of left $margin_left, right"
  seen+=" $margin_right, top $margin_top, bottom $margin_bottom on the work area ($ax $ay $aw $ah)"
  [ $((margin_left - margin_right)) -ge -1 ] && [ $((margin_left - margin_right)) -le 1 ] \
    && [ $((margin_top - margin_bottom)) -ge -1 ] && [ $((margin_top - margin_bottom)) -le 1 ]
}

# content_size_is WINDOW WIDTH HEIGHT
content_size_is()
{
  local geometry w h
  geometry=$(geometry_of "$1") || { seen="the window $1 is gone"; return 1; }
  seen="the window $1 at $geometry (x y width height)"
  read -r _ _ w h _ <<<"$geometry"
  [ "$w $h" = "$2 $3" ]
}

# exit_code PID: waits for a process started here and prints its exit code.
exit_code()
{
  local code=0
  wait "$1" || code=$?
  echo "$code"
}

# The stand-ins of the macOS tools (platform/linux) append each call to $TROVIK_TOOLS_RECORD, fields ended by NUL
# bytes; as lines here. recorded FILE TEXT: some call's field equals TEXT.
recorded() { tr '\0' '\n' <"$1" 2>/dev/null | grep -qxF -- "$2"; }

# The window's content as an image. xwd, not ImageMagick's import: import grabs the whole X server while it reads,
# and was seen to hang there for good, with the application waiting behind the grab. Bounded all the same.
capture()
{
  need_id "$1"
  timeout 10 xwd -id "$1" -silent >"$work/capture.xwd" 2>/dev/null || { seen="no capture of the window $1"; return 1; }
}
screenshot() { capture "$1" && convert "xwd:$work/capture.xwd" "$2"; }

# pixel_is WINDOW X Y COLOUR: one pixel of the window's content, as "#rrggbb", equals COLOUR.
pixel_is()
{
  local colour
  capture "$1" || return 1
  colour=$(convert "xwd:$work/capture.xwd" -format "#%[hex:p{$2,$3}]" info: 2>/dev/null | cut -c1-7 | tr 'A-F' 'a-f')
  seen="the pixel ($2, $3) of the window $1 is ${colour:-unreadable}, wanted $4"
  [ "$colour" = "$4" ]
}

# quit_by_close_button WINDOW PID: the window manager's close (alt+F4 closes the active window), then the process
# ends. Under a sanitizer on a busy machine a key sent through XTEST was seen to vanish now and then, with the
# window focused and its application idle, and a second press closed it; so a window still there after 10 s gets
# one more press, said in the output, and the process must still end.
quit_by_close_button()
{
  wait_for 10000 "the window $1 to become the active one" activate "$1"
  xdotool key --clearmodifiers alt+F4
  if ! poll_for 10000 has_ended "$2"; then
    echo "note: process $2 still runs 10 s after alt+F4; pressing it once more"
    wait_for 10000 "the window $1 to become the active one" activate "$1"
    xdotool key --clearmodifiers alt+F4
  fi
  wait_for 30000 "process $2 to quit by its close button" has_ended "$2"
}

resident_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# --- Where things are on screen: the main window's content is 1000 x 660. The products view lies below the 64 px
# header; its list starts 14 + 34 + 10 px further down and 20 px in, with cards 78 px high, 950 px wide. In the first
# card, the state dot (8 x 8) sits at (295, 48) and the update button (190 x 30) at (744, 24).
list_x=20
list_y=$((64 + 14 + 34 + 10))
dot_x=$((list_x + 295 + 4))
dot_y=$((list_y + 48 + 4))
button_x=$((list_x + 744 + 95))
button_y=$((list_y + 24 + 15))
warning="#fab219"
good="#2fb34a"

# --- The portal and the homes ---------------------------------------------------------------------------------------
# The downloads go to the system's temporary folder: one of the test's own.
mkdir "$work/tmp"
# The running processes, as the ps stand-in shows them to the application: no music host among them. The machine's
# own list is no fixed ground: tests run beside this one start stand-in hosts for the application to find.
printf '%s\n' /sbin/launchd /System/Library/CoreServices/Finder.app/Contents/MacOS/Finder >"$work/processes"
export TROVIK_TOOLS_PROCESSES=$work/processes
bash "$root/demo/stage" prepare "$work"
"$portal" serve "$work/portal" --key "$key" --orders "$work/portal/orders.json" >"$work/portal.out" 2>&1 &
started_pids+=("$!")
# The line with its address, wherever it is: a Debug build of the program prints JUCE's banner first.
portal_address() { grep -m1 -xE 'http://127\.0\.0\.1:[0-9]+' "$work/portal.out"; }
portal_has_started() { portal_address >/dev/null; }
wait_for 10000 "the test portal" portal_has_started
bash "$root/demo/stage" publish "$work" "$(portal_address)"

for name in window other background; do
  cp -R "$work/home" "$work/home-$name"
done
window_home=$work/home-window
other_home=$work/home-other
background_home=$work/home-background

summary_before="resumo: 4 plugins instalados · 2 atualizações"
summary_after="resumo: 4 plugins instalados · 1 atualização"

# --- Window mode: rows, an update, the row up to date ---------------------------------------------------------------
launch_ms=$(now_ms)
TROVIK_TOOLS_RECORD=$work/window-tools launch "$window_home"
main_pid=$launched
wait_for_main_window "$main_pid"
main_window=$window
wait_for 30000 "the first row with an update to install" pixel_is "$main_window" "$dot_x" "$dot_y" "$warning"
rows_ms=$(($(now_ms) - launch_ms))
memory_kib=$(resident_kib "$main_pid")
[ "$(visible_windows "$main_pid")" = "$main_window" ] || fail "more windows than the main one: $(visible_windows "$main_pid")"
wait_for 10000 "the main window centred with its frame" frame_is_centred "$main_window"
wait_for 10000 "a screenshot" screenshot "$main_window" "$shots/rows.png"
log_has "$window_home" "$summary_before" || fail "no \"$summary_before\" in the log"
log_has "$window_home" "atualização disponível: Nubrelle Cathedra 1.2.0 -> 1.3.0" || fail "no update line in the log"

installed_plist="$window_home/Library/Audio/Plug-Ins/VST3/Nubrelle Cathedra.vst3/Contents/Info.plist"
grep -q "<string>1.2.0</string>" "$installed_plist" || fail "the demo home does not start with Cathedra 1.2.0"
xdotool mousemove --window "$main_window" "$button_x" "$button_y" click 1

installed_new_version() { grep -q "<string>1.3.0</string>" "$installed_plist"; }
wait_for 60000 "the stand-in installer to install Cathedra 1.3.0" installed_new_version
wait_for 60000 "the refresh after the update" log_has "$window_home" "$summary_after"
wait_for 10000 "the row to show it up to date" pixel_is "$main_window" "$dot_x" "$dot_y" "$good"
wait_for 10000 "a screenshot" screenshot "$main_window" "$shots/updated.png"
component_plist="$window_home/Library/Audio/Plug-Ins/Components/Nubrelle Cathedra.component/Contents/Info.plist"
grep -q "<string>1.3.0</string>" "$component_plist" || fail "the package's Audio Unit was not installed"
tr '\0' '\n' <"$work/window-tools" | grep -q '/Nubrelle Cathedra 1.3.0.tar$' \
  || fail "the package was not handed to the installer stand-in"
[ "$(log_count "$window_home" "atualização disponível: Nubrelle Cathedra 1.2.0 -> 1.3.0")" = 1 ] \
  || fail "Cathedra still has an update after the update"

# --- A second launch hands over; another home is another instance; a killed one does not block -------------------
launch "$other_home"
other_pid=$launched
wait_for_main_window "$other_pid"
other_window=$window
wait_for 30000 "the rows of the instance with another home" pixel_is "$other_window" "$dot_x" "$dot_y" "$warning"
wait_for 10000 "the instance with another home in front" activate "$other_window"

launch "$window_home"
second_pid=$launched
wait_for 10000 "the second launch to end" has_ended "$second_pid"
[ "$(exit_code "$second_pid")" = 0 ] || fail "the second launch did not end cleanly"
wait_for 10000 "the running instance's window in front" is_active "$main_window"
[ "$(visible_windows "$main_pid")" = "$main_window" ] \
  || fail "the hand-over opened another window: $(visible_windows "$main_pid")"
has_ended "$other_pid" && fail "the instance with another home was taken over"

{ kill -9 "$other_pid" && wait "$other_pid"; } 2>/dev/null || true
launch "$other_home"
relaunched_pid=$launched
wait_for_main_window "$relaunched_pid"
relaunched_window=$window
wait_for 30000 "the rows of a launch after a killed instance" \
  pixel_is "$relaunched_window" "$dot_x" "$dot_y" "$warning"
# Centred with another window on the screen too, where the window manager would have placed it elsewhere.
wait_for 10000 "the relaunched window centred with its frame" frame_is_centred "$relaunched_window"

# Smaller than the minimum, asked through the window manager as a drag of the frame would: it stops at 860 x 540.
xdotool windowsize "$relaunched_window" 700 400
wait_for 10000 "the window manager to stop the content at 860 x 540" content_size_is "$relaunched_window" 860 540

quit_by_close_button "$relaunched_window" "$relaunched_pid"
quit_by_close_button "$main_window" "$main_pid"
[ "$(exit_code "$main_pid")" = 0 ] || fail "the main instance did not end cleanly"

# --- Background mode ---------------------------------------------------------------------------------------------
background_done="Verificação em segundo plano concluída: ${summary_before#resumo: }"
TROVIK_TOOLS_RECORD=$work/background-tools launch "$background_home" --background
background_pid=$launched
wait_for 30000 "the end of the background sequence" log_has "$background_home" "$background_done"
done_ms=$(now_ms)
log_has "$background_home" "Verificação em segundo plano iniciada" || fail "no start line of the background run"
has_no_window "$background_pid" || fail "the background run opened a window by itself"
notification="display notification \"2 atualizações disponíveis: Nubrelle Cathedra 1.3.0, Sardelo Fita 15 3.1.0."
notification+=" Abra o Trovik para instalar.\" with title \"OSTREVALDA Trovik\""
recorded "$work/background-tools" "$notification" || fail "no notification of the two updates"

launch "$background_home"
handover_pid=$launched
wait_for 10000 "the launch during the background run to end" has_ended "$handover_pid"
[ "$(exit_code "$handover_pid")" = 0 ] || fail "the launch during the background run did not end cleanly"
wait_for_main_window "$background_pid"
wait_for 10000 "a screenshot" screenshot "$window" "$shots/background-window.png"

wait_for 20000 "the background run to quit" has_ended "$background_pid"
quit_after_ms=$(($(now_ms) - done_ms))
[ "$(exit_code "$background_pid")" = 0 ] || fail "the background run did not end cleanly"
[ "$quit_after_ms" -ge 7500 ] && [ "$quit_after_ms" -le 11000 ] \
  || fail "the background run quit ${quit_after_ms} ms after its sequence, not about 8000 ms"
[ "$(log_count "$background_home" "Verificação em segundo plano iniciada")" = 1 ] || fail "background start logged twice"

echo "rows shown ${rows_ms} ms after launch; resident memory then $((memory_kib / 1024)) MiB (${memory_kib} KiB);" \
  "background run quit ${quit_after_ms} ms after its sequence"
