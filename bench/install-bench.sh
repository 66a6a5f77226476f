#!/usr/bin/env bash
# Install benchmark: the time and peak memory of this program's silent install and both forms of
# its silent uninstall under Wine, against `cp -r` of the same tree into the Wine drive and an NSIS
# installer (compression off) of the same tree, interleaved round by round. Three payload shapes,
# generated deterministically: small (about 3 MB in 30 files), many (64 MB in 2,000 files of
# 32 KB), large (256 MB in 4 files). Per shape and round: cp -r; the NSIS installer and its
# uninstaller; for each stub: an installer of the package with an empty install group (start-up
# and extraction), the install, the uninstall through the installed "Uninstall.exe /S" (timed
# until its copy (below the Windows Temp) has finished and removed itself), the install again and
# the direct "Uninstall.exe /UNINSTALL /S". The methods (cp -r, NSIS, each stub) take turns at
# going first, round by round, and before every timed command the machine settles (the previous
# command's dirty pages written back, the program to start read into the page cache): a run never
# pays for the writes of the run before it. The table gives each median with its spread (min-max).
# Once per round: the empty runs (the bare stub, which
# finds no package; an installer of a one-file package with empty groups; an NSIS installer with
# an empty section). The table ends with the sizes of the stubs and the installers.
#
#   bash bench/install-bench.sh [--rounds N] [--shapes small,many,large] [--tools LIST]
#                               [--stub LABEL=Quillon.exe]...
#
# --tools takes a comma list of cp,nsis,quillon (default) and phases (the file work of one
# installation timed phase by phase inside one process, FileTreeBench.exe). The program's rows
# need bin/Quillon.exe and bin/QuillonPack.exe in the Windows build ($QUILLON_BUILD, default
# build/win); --stub, given once or more, measures installers made from other stubs instead (for
# instance a build before and after a change), interleaved in the same rounds. Everything runs in
# one display of its own and in a Wine prefix of its own (build/win/wine/bench64) with a
# persistent wineserver, so every timed run is a warm start. Memory: bench/memwatch.py samples
# /proc of the processes each command starts (see there). Results:
# $QUILLON_BUILD/bench/results-<time>.tsv and the table on standard output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QUILLON_BUILD="${QUILLON_BUILD:-$root/build/win}"
if [ -z "${QUILLON_BENCH_INNER:-}" ]; then
  export QUILLON_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$0" "$@"
fi

rounds=5
shapes=small,many,large
tools=cp,nsis,quillon
labels=()
stubs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --stub) labels+=("${2%%=*}"); stubs+=("$(readlink -f "${2#*=}")"); shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --shapes) shapes=$2; shift 2 ;;
    --tools) tools=$2; shift 2 ;;
    *) echo "install-bench: unknown argument $1" >&2; exit 2 ;;
  esac
done
has_tool() { case ",$tools," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }

. "$root/scripts/wine-env.sh"
export WINEPREFIX="$QUILLON_WINE_ROOT/bench64"
unset WINEARCH
# (wine-env.sh switches off Wine's desktop-menu builder, which SHChangeNotify would start as a
# process of its own beside the next timed command.)
bench="$QUILLON_BUILD/bench"
packer="$QUILLON_BUILD/bin/QuillonPack.exe"
phases="$QUILLON_BUILD/bin/FileTreeBench.exe"
mkdir -p "$bench"
if [ ${#labels[@]} = 0 ]; then labels=(quillon); stubs=("$QUILLON_BUILD/bin/Quillon.exe"); fi
drop_tool() { tools=$(echo ",$tools," | sed "s/,$1,/,/; s/^,//; s/,\$//"); }
if has_tool quillon; then
  for stub in "$packer" "${stubs[@]}"; do
    if [ ! -f "$stub" ]; then echo "install-bench: $stub is missing; the program's rows are left out" >&2; drop_tool quillon; break; fi
  done
fi
if has_tool phases && [ ! -f "$phases" ]; then
  echo "install-bench: $phases is missing; the phase rows are left out" >&2
  drop_tool phases
fi
if has_tool nsis && ! command -v makensis >/dev/null; then
  echo "install-bench: makensis is missing (Debian package nsis); the NSIS rows are left out" >&2
  drop_tool nsis
fi

# ---- the prefix, created like the test prefixes, and a wineserver that stays for the whole run
quillon_make_prefix
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wine cmd /c exit 0 >/dev/null 2>&1 || true   # starts the prefix's services before anything is timed

drive="$WINEPREFIX/drive_c"
pf="$drive/Program Files (x86)"
pf_win='C:\Program Files (x86)'
[ -d "$pf" ] || { pf="$drive/Program Files"; pf_win='C:\Program Files'; }
temp_unix="$drive/users/$(id -un)/Temp"
wintemp_unix="$drive/windows/temp"  # where an elevated launcher makes its copy's folder
temp_win="C:\\users\\$(id -un)\\Temp"
# The NSIS uninstaller takes its folder from an unquoted "_?=" argument: a short path has no blank.
pf_short=$(wine winepath -s "$pf_win" 2>/dev/null | tr -d '\r' | tail -n1)

# ---- payloads, product folders and installers (made once; the generator's bytes never change)
gen_sum=$(sha1sum "$root/bench/gen-payload.py" | cut -c1-12)

setup_script() {  # shape, product code, with install actions (1) or an empty install group (0)
  local shape=$1 code=$2 copy=$3 s
  cat <<EOF
<?xml version="1.0" encoding="UTF-8" ?>
<Config name="InstallConfig" >
  <SetupInfo>
    <ProductCode>$code</ProductCode>
    <ProductName>Quillon Bench $shape</ProductName>
    <Publisher>Quillon Bench</Publisher>
    <Version>1.0.0.1</Version>
    <InstallDir>\$(pf32)\\QuillonBench\\quillon_$shape</InstallDir>
  </SetupInfo>
  <CustomInfo>
  </CustomInfo>
  <CustomString>
EOF
  for s in IDS_MAIN_UI_INSTALL_TITLE:Setup IDS_MAIN_UI_UNINSTALL_TITLE:Uninstall IDS_WELCOME_INSTALL:Welcome \
           IDS_WELCOME_UNINSTALL:Removal IDS_BTN_INSTALL:Install IDS_BTN_UNINSTALL:Uninstall IDS_BTN_CANCEL:Cancel \
           IDS_BTN_FININSH:Finish IDS_INSTAL_HIGHER_WARNING:Newer IDS_INSTANCE_EXISTED:Running \
           IDS_TIP_INSTALLING_PRODUCT:Installing IDS_TIP_UNINSTALLING_PRODUCT:Removing IDS_INSTALL_OK:Installed \
           IDS_INSTALL_FAILED:Failed IDS_UNINSTALL_OK:Removed IDS_UNINSTALL_FAILED:Failed IDS_NEED_ADMIN:Admin; do
    printf '    <%s><zh_cn>%s</zh_cn><zh_tw>%s</zh_tw><en_us>%s</en_us></%s>\n' "${s%%:*}" "${s#*:}" "${s#*:}" "${s#*:}" "${s%%:*}"
  done
  cat <<EOF
  </CustomString>
  <ActionDescString>
    <File><zh_cn>Copy \$[src] to \$[dest]</zh_cn><zh_tw>Copy \$[src] to \$[dest]</zh_tw><en_us>Copy \$[src] to \$[dest]</en_us></File>
    <DelFile><zh_cn>Deleting \$[src]</zh_cn><zh_tw>Deleting \$[src]</zh_tw><en_us>Deleting \$[src]</en_us></DelFile>
    <DelDir><zh_cn>Deleting folder \$[src]</zh_cn><zh_tw>Deleting folder \$[src]</zh_tw><en_us>Deleting folder \$[src]</en_us></DelDir>
  </ActionDescString>
  <Action name="Insall">
EOF
  if [ "$copy" = 1 ]; then
    echo '    <File Src="$(srcroot)\PackageFiles\payload\*" Dest="$(InstallDir)\*"/>'
    # The program's own copy, as a product installs it: the uninstaller.
    echo '    <File Src="$(srcexe)" Dest="$(InstallDir)\Uninstall.exe"/>'
  fi
  cat <<EOF
  </Action>
  <Action name="Install Finish">
  </Action>
  <Action name="Uninstall">
    <DelFile Src="\$(InstallDir)\\Uninstall.exe"/>
    <DelDir Src="\$(InstallDir)" CheckIsEmpty="false"/>
  </Action>
  <Action name="Uninstall Finish">
  </Action>
</Config>
EOF
}

nsis_script() {  # shape, payload folder (empty: an installer that installs nothing), output
  local files="  File /r \"$2/*\""
  [ -n "$2" ] || files=""
  cat <<EOF
Unicode true
SetCompress off
Name "Quillon Bench NSIS $1"
OutFile "$3"
InstallDir "\$PROGRAMFILES\\QuillonBench\\nsis_$1"
RequestExecutionLevel admin
SilentInstall silent
SilentUnInstall silent
Section
  SetOutPath "\$INSTDIR"
$files
  WriteUninstaller "\$INSTDIR\\nsis-uninst.exe"
SectionEnd
Section Uninstall
  RMDir /r "\$INSTDIR"
SectionEnd
EOF
}

prepare_shape() {
  local shape=$1 dir="$bench/$1" n
  local stamp="$dir/.ready-$gen_sum"
  if [ ! -f "$stamp" ]; then
    echo "== generating the $shape payload"
    rm -rf "$dir"
    mkdir -p "$dir/product/PackageFiles" "$dir/extract/PackageFiles"
    python3 "$root/bench/gen-payload.py" "$shape" "$dir/product/PackageFiles/payload"
    # The extraction-only product holds the same files (hard links) under an empty install group.
    cp -al "$dir/product/PackageFiles/payload" "$dir/extract/PackageFiles/payload"
    touch "$stamp"
  fi
  n=$(printf '%s' "$shape" | cksum | cut -c1-4)
  setup_script "$shape" "{0B5E4C71-$n-4A1D-9E2F-51A7C3D0B0$(printf '%02d' "${#shape}")}" 1 >"$dir/product/PackageFiles/SetupScript.xml.new"
  setup_script "$shape" "{0B5E4C72-$n-4A1D-9E2F-51A7C3D0B0$(printf '%02d' "${#shape}")}" 0 >"$dir/extract/PackageFiles/SetupScript.xml.new"
  for p in product extract; do
    # Unchanged scripts keep their time stamps, so installers are rebuilt only when needed.
    if cmp -s "$dir/$p/PackageFiles/SetupScript.xml.new" "$dir/$p/PackageFiles/SetupScript.xml"; then
      rm "$dir/$p/PackageFiles/SetupScript.xml.new"
    else
      mv "$dir/$p/PackageFiles/SetupScript.xml.new" "$dir/$p/PackageFiles/SetupScript.xml"
    fi
  done

  if has_tool nsis && { [ ! -f "$dir/nsis-setup.exe" ] || [ "$stamp" -nt "$dir/nsis-setup.exe" ]; }; then
    echo "== building the NSIS installer for $shape"
    nsis_script "$shape" "$dir/product/PackageFiles/payload" "$dir/nsis-setup.exe" >"$dir/bench.nsi"
    makensis -V1 -NOCD "$dir/bench.nsi"
  fi
  if [ "$shape" = tiny ] && has_tool nsis && { [ ! -f "$dir/nsis-empty.exe" ] || [ "$stamp" -nt "$dir/nsis-empty.exe" ]; }; then
    nsis_script empty "" "$dir/nsis-empty.exe" >"$dir/empty.nsi"
    makensis -V1 -NOCD "$dir/empty.nsi"
  fi
  if has_tool quillon; then
    local i p out stub
    for i in "${!labels[@]}"; do
      stub=${stubs[$i]}
      for p in product extract; do
        out="$dir/${labels[$i]}-$p.exe"
        # A stamp beside the installer names the stub it was made from.
        if [ ! -f "$out" ] || [ "$stamp" -nt "$out" ] || [ "$stub" -nt "$out" ] || [ "$packer" -nt "$out" ] ||
           [ "$dir/$p/PackageFiles/SetupScript.xml" -nt "$out" ] || [ "$(cat "$out.stub" 2>/dev/null)" != "$stub" ]; then
          echo "== building the installer ${labels[$i]}-$p.exe for $shape"
          rm -f "$out"
          QUILLON_PACK="$packer" bash "$root/scripts/quillonpack.sh" build "$dir/$p" -o "$out" --stub "$stub" \
            >"$bench/pack.log" 2>&1 || { cat "$bench/pack.log" >&2; exit 1; }
          [ -f "$out" ] || { echo "install-bench: the packer made no $out" >&2; exit 1; }
          echo "$stub" >"$out.stub"
        fi
      done
    done
  fi
}

# ---- one timed run: wall time (monotonic clock of date, ns) and the peak memory of the processes
# the command starts (bench/memwatch.py: peak RSS, peak resident private and file-backed memory).
results="$bench/results-$(date +%Y%m%d-%H%M%S).tsv"
printf 'shape\ttool\tround\tms\trss_kb\tanon_kb\tfile_kb\trc\n' >"$results"
# Before every timed run the machine settles: the dirty pages of the run before are written back
# (sync, then until the kernel reports less than 8 MB dirty or under write-back, at most 10 s) and
# the program the command starts is read into the page cache, so that no run pays for the writes of
# the one before it or for a cold read of its own file that another method did not pay.
settle() {  # files to have in the page cache
  local i dirty
  sync
  for i in $(seq 1 100); do
    dirty=$(awk '/^(Dirty|Writeback):/ { kb += $2 } END { print kb + 0 }' /proc/meminfo)
    [ "$dirty" -lt 8192 ] && break
    sleep 0.1
  done
  for f in "$@"; do [ -f "$f" ] && cat "$f" >/dev/null; done
  sleep 0.2
}
timed() {  # shape tool round command...   (expect_rc: the accepted exit codes, default 0;
           # warm: the files to read into the page cache first, default the command's own .exe)
  local shape=$1 tool=$2 round=$3 t0 t1 rc watcher i ok=1 mem a
  shift 3
  local warm_files=()
  if [ -n "${warm:-}" ]; then warm_files=("$warm"); else
    for a in "$@"; do case "$a" in *.exe) [ -f "$a" ] && warm_files+=("$a") ;; esac; done
  fi
  settle "${warm_files[@]}"
  rm -f "$bench/mem.ready" "$bench/mem.out"
  python3 "$root/bench/memwatch.py" "$bench/mem.ready" "$bench/mem.out" & watcher=$!
  for i in $(seq 1 500); do [ -e "$bench/mem.ready" ] && break; sleep 0.01; done
  t0=$(date +%s%N)
  set +e
  "$@" >"$bench/last.log" 2>&1
  rc=$?
  set -e
  t1=$(date +%s%N)
  kill -TERM "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  mem=$(cat "$bench/mem.out" 2>/dev/null || echo "0 0 0 0")
  case " ${expect_rc:-0} " in *" $rc "*) ok=0 ;; esac
  [ "$round" = 0 ] || printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$shape" "$tool" "$round" \
    "$(( (t1 - t0) / 1000 ))" $(echo "$mem" | cut -d' ' -f1-3) "$([ $ok = 0 ] && echo 0 || echo "$rc")" >>"$results"
  if [ $ok != 0 ]; then
    echo "   $shape $tool round $round: exit code $rc" >&2
    sed 's/^/     /' "$bench/last.log" >&2
  fi
}

# Nothing of an earlier run may stay: installed folders, extraction folders, uninstall copies.
clean_shape() {
  rm -rf "$pf/QuillonBench/cp_$1" "$pf/QuillonBench/nsis_$1" "$pf/QuillonBench/quillon_$1"
  rm -rf "$temp_unix"/CorvaneV2Package_* "$temp_unix"/Uninstallation_* "$wintemp_unix"/Uninstallation_*
}

# The uninstall copies (Uninstallation_XXXXXXXX\Uninstallation_XXXXXXXX.exe below the Windows
# folder's Temp; directly in the temporary folder from earlier builds) that are still there.
copies_left() { { ls "$temp_unix"; ls "$wintemp_unix"; } 2>/dev/null | grep -E '^Uninstallation_' || true; }
# The uninstall through the installed program: the launcher ends as soon as its copy runs; the
# uninstallation is over when the copy has removed the product and itself.
uninstall_via_launcher() {  # Uninstall.exe (Windows path)
  local i
  wine "$1" /S || return $?
  for i in $(seq 1 6000); do
    [ -z "$(copies_left)" ] && return 0
    sleep 0.01
  done
  echo "the uninstall copy is still there after 60 s: $(copies_left)"
  return 124
}

check_tree() {  # what, installed folder, payload
  if ! diff -rq -x nsis-uninst.exe -x Uninstall.exe "$3" "$2" >/dev/null 2>&1; then echo "   $1: installed tree differs from the payload" >&2; fi
}

# Each method of a round (cp -r, NSIS, each stub) in a function of its own; the rounds rotate their
# order, so every method goes first, and after every other method, equally often.
method_cp() {  # shape round
  local shape=$1 r=$2 payload="$bench/$1/product/PackageFiles/payload"
  timed "$shape" "cp -r" "$r" cp -r "$payload" "$pf/QuillonBench/cp_$shape"
  [ "$r" = 0 ] && check_tree "cp -r" "$pf/QuillonBench/cp_$shape" "$payload"
  return 0
}
round_of() {  # shape round
  local shape=$1 r=$2
  clean_shape "$shape"
  mkdir -p "$pf/QuillonBench"
  local methods=() m k
  has_tool cp && methods+=(cp)
  has_tool nsis && methods+=(nsis)
  if has_tool quillon; then for m in "${labels[@]}"; do methods+=("quillon:$m"); done; fi
  for ((k = 0; k < r % ${#methods[@]}; k++)); do methods=("${methods[@]:1}" "${methods[0]}"); done
  for m in "${methods[@]}"; do
    case "$m" in
      cp) method_cp "$shape" "$r" ;;
      nsis) method_nsis "$shape" "$r" ;;
      quillon:*) method_quillon "$shape" "$r" "${m#quillon:}" ;;
    esac
  done
  clean_shape "$shape"
}
method_nsis() {  # shape round
  local shape=$1 r=$2 dir="$bench/$1" payload="$bench/$1/product/PackageFiles/payload"
  timed "$shape" "nsis install" "$r" wine "$dir/nsis-setup.exe" /S
  [ "$r" = 0 ] && check_tree "nsis" "$pf/QuillonBench/nsis_$shape" "$payload"
  # _?= runs the uninstaller in place instead of from a copy in the temporary folder.
  timed "$shape" "nsis uninstall" "$r" wine "$pf/QuillonBench/nsis_$shape/nsis-uninst.exe" /S \
    "_?=$pf_short\\QuillonBench\\nsis_$shape"
  # (it cannot delete its own running file)
  if [ -n "$(ls -A "$pf/QuillonBench/nsis_$shape" 2>/dev/null | grep -vx nsis-uninst.exe)" ]; then
    echo "   $shape: the NSIS uninstaller left files" >&2
  fi
  return 0
}
method_quillon() {  # shape round label
  local shape=$1 r=$2 label=$3 dir="$bench/$1" payload="$bench/$1/product/PackageFiles/payload"
  local inst="$pf/QuillonBench/quillon_$shape" uninst="$pf_win\\QuillonBench\\quillon_$shape\\Uninstall.exe"
  timed "$shape" "$label extract" "$r" wine "$dir/$label-extract.exe" /S
  if ls "$temp_unix"/CorvaneV2Package_* >/dev/null 2>&1; then echo "   $shape: extraction folder left behind" >&2; fi
  timed "$shape" "$label install" "$r" wine "$dir/$label-product.exe" /S
  [ "$r" = 0 ] && check_tree "$label" "$inst" "$payload"
  warm="$inst/Uninstall.exe" timed "$shape" "$label uninstall" "$r" uninstall_via_launcher "$uninst"
  if [ -e "$inst" ]; then echo "   $shape: install folder left behind by Uninstall.exe /S" >&2; fi
  timed "$shape" "$label install" "$r" wine "$dir/$label-product.exe" /S
  # The direct form ends with 0; earlier builds ended with 3010, since they counted their own
  # running file, left to the next restart, as a file operation for the restart.
  warm="$inst/Uninstall.exe" expect_rc="0 $((3010 & 255))" timed "$shape" "$label uninstall direct" "$r" \
    wine "$uninst" /UNINSTALL /S
  if [ -e "$inst" ]; then echo "   $shape: install folder left behind by /UNINSTALL /S" >&2; fi
  return 0
}

# The empty runs: the bare stub (no package: exit code 1620), an installer of a one-file package
# with empty groups, an NSIS installer with an empty section.
empty_round() {  # round
  local r=$1 i
  if has_tool quillon; then
    for i in "${!labels[@]}"; do
      expect_rc=$((1620 & 255)) timed "-" "${labels[$i]} stub start" "$r" wine "${stubs[$i]}" /S
      timed "-" "${labels[$i]} empty" "$r" wine "$bench/tiny/${labels[$i]}-extract.exe" /S
    done
  fi
  if has_tool nsis; then
    timed "-" "nsis empty" "$r" wine "$bench/tiny/nsis-empty.exe" /S
    rm -rf "$pf/QuillonBench/nsis_empty"
  fi
}

IFS=, read -r -a shape_list <<<"$shapes"
for shape in "${shape_list[@]}"; do
  case "$shape" in small|many|large) ;; *) echo "install-bench: unknown shape $shape" >&2; exit 2 ;; esac
done
for shape in tiny "${shape_list[@]}"; do prepare_shape "$shape"; done
echo "== tools: $tools; $rounds rounds per shape (and one warm-up round)"
echo "== empty runs"
for r in $(seq 0 "$rounds"); do empty_round "$r"; done
for shape in "${shape_list[@]}"; do
  echo "== $shape"
  for r in $(seq 0 "$rounds"); do round_of "$shape" "$r"; done
  if has_tool phases; then
    echo "== $shape: the file phases of one installation inside one process (FileTreeBench)"
    wine "$phases" "$(winpath "$bench/$shape/product")" "$pf_win\\QuillonBench\\phases_$shape" "$rounds" | tr -d '\r' |
      sed 's/^/   /'
  fi
done
wineserver -k 2>/dev/null || true
trap - EXIT

# Sizes: each stub, and per shape the payload and the installers (NSIS, each stub's).
sizes="$bench/sizes.tsv"
printf 'what\tbytes\n' >"$sizes"
for i in "${!labels[@]}"; do printf '%s stub\t%s\n' "${labels[$i]}" "$(stat -c %s "${stubs[$i]}")" >>"$sizes"; done
for shape in tiny "${shape_list[@]}"; do
  d="$bench/$shape"
  printf '%s payload\t%s\n' "$shape" "$(du -sb "$d/product/PackageFiles/payload" | cut -f1)" >>"$sizes"
  [ -f "$d/nsis-setup.exe" ] && printf '%s nsis installer\t%s\n' "$shape" "$(stat -c %s "$d/nsis-setup.exe")" >>"$sizes"
  [ -f "$d/nsis-empty.exe" ] && printf '%s nsis empty installer\t%s\n' "$shape" "$(stat -c %s "$d/nsis-empty.exe")" >>"$sizes"
  for l in "${labels[@]}"; do
    [ -f "$d/$l-product.exe" ] && printf '%s %s installer\t%s\n' "$shape" "$l" "$(stat -c %s "$d/$l-product.exe")" >>"$sizes"
  done
done

echo "== results: $results"
python3 - "$results" "$sizes" "${labels[*]}" <<'EOF'
import csv, statistics, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
runs = {}
for r in rows:
    runs.setdefault((r["shape"], r["tool"]), []).append(r)
def median(key):
    v = runs.get(key)
    return statistics.median(float(x["ms"]) / 1000 for x in v) if v else None
tools = []
for r in rows:
    if r["tool"] not in tools: tools.append(r["tool"])
first = ["cp -r", "nsis empty", "nsis install", "nsis uninstall"]
labels = sys.argv[3].split()
kinds = ["stub start", "empty", "extract", "install", "uninstall", "uninstall direct"]
order = [t for t in first if t in tools] + [l + " " + k for l in labels for k in kinds if l + " " + k in tools]
def nsis_of(tool):
    if tool.startswith("nsis"): return ""
    for end, ref in ((" stub start", "nsis empty"), (" empty", "nsis empty"), (" extract", "nsis install"),
                     (" install", "nsis install"), (" uninstall", "nsis uninstall"), (" uninstall direct", "nsis uninstall")):
        if tool.endswith(end): return ref
    return ""
print(f"{'shape':6} {'tool':24} {'median ms':>10} {'min-max ms':>17} {'x cp -r':>8} {'x NSIS':>7} {'private MB':>10} {'RSS MB':>7} {'file MB':>8} {'fails':>5}")
shapes = []
for r in rows:
    if r["shape"] not in shapes: shapes.append(r["shape"])
for shape in shapes:
    for tool in order:
        v = runs.get((shape, tool))
        if not v: continue
        ms = [float(x["ms"]) / 1000 for x in v]
        med = statistics.median(ms)
        cp = median((shape, "cp -r"))
        ref = nsis_of(tool)
        ns = median((shape, ref)) if ref else None
        mb = lambda k: max(int(x[k]) for x in v) / 1024
        fails = sum(1 for x in v if x["rc"] != "0")
        xcp = f"{med / cp:8.2f}" if cp and tool != "cp -r" else f"{'':8}"
        xns = f"{med / ns:7.2f}" if ns else f"{'':7}"
        print(f"{shape:6} {tool:24} {med:10.1f} {min(ms):8.1f}-{max(ms):<8.1f} {xcp} {xns} {mb('anon_kb'):10.1f} {mb('rss_kb'):7.1f} {mb('file_kb'):8.1f} {fails:5}")
print()
print("sizes (bytes):")
for r in csv.DictReader(open(sys.argv[2]), delimiter="\t"):
    print(f"  {r['what']:32} {int(r['bytes']):>12,}")
print()
print("times: wall clock of the whole command (wine start included, warm persistent wineserver); one warm-up round not counted")
print("memory: the highest of all rounds for one process the command started (bench/memwatch.py, sampled from /proc):")
print("  private = resident anonymous memory (RssAnon, Wine's heaps included), RSS = peak resident set (VmHWM),")
print("  file = resident file-backed pages (RssFile: DLLs and the mapped program image with its package)")
print("<stub> extract: an installer of the shape's package with an empty install group (start, extraction, finish, clean-up)")
print("<stub> uninstall: the installed Uninstall.exe /S until its copy (below the Windows Temp) has finished and removed itself;")
print("  <stub> uninstall direct: the installed Uninstall.exe /UNINSTALL /S (exit code 0, 3010 from earlier builds); nsis uninstall: run in place (_?=)")
print("empty runs (shape -): <stub> stub start = the bare stub, no package (1620); <stub> empty = an installer of one 1 KB file")
print("  with empty groups; nsis empty = an NSIS installer with an empty section")
EOF
