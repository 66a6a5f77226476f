#!/usr/bin/env bash
# quillon-test: serial timeout=300
# QuillonPack manifest and build --manifest: the three package-manager manifests of an installer
# are valid against the official 1.6.0 schemas (../shared/winget-schemas/validate.py) and say
# what the installer's script says: its SetupInfo, the values its install group writes into its
# entry in the list of installed programs, the file's SHA-256, the switches and the exit codes.
set -u
. "$QUILLON_SRC/tests/tools/packer-lib.sh"
# The schemas lie in the shared folder beside the repository (or beside the folder of worktrees).
schemas=${QUILLON_WINGET_SCHEMAS:-}
for s in "$QUILLON_SRC/../shared/winget-schemas" "$QUILLON_SRC/../../shared/winget-schemas"; do
  [ -z "$schemas" ] && [ -f "$s/validate.py" ] && schemas=$s
done
check "the winget schemas are found (QUILLON_WINGET_SCHEMAS or ../shared/winget-schemas)" [ -f "$schemas/validate.py" ]

# The values of the manifests against what they must be, one line per mismatch.
compare() {  # folder id version code name publisher display-name sha256 license url copyright
  python3 - "$@" 2>&1 <<'PY'
import glob, os, sys, yaml
folder, pid, version, code, name, publisher, display, sha, license, url, copyright = sys.argv[1:]
docs = {}
for path in glob.glob(os.path.join(folder, "*.yaml")):
    doc = yaml.safe_load(open(path, encoding="utf-8"))
    docs[doc["ManifestType"]] = (os.path.basename(path), doc)
bad = []
def want(what, got, expected):
    if got != expected: bad.append("%s: %r, not %r" % (what, got, expected))
want("files", sorted(n for n, _ in docs.values()),
     sorted([pid + ".yaml", pid + ".installer.yaml", pid + ".locale.en-US.yaml"]))
for kind in ("version", "installer", "defaultLocale"):
    d = docs[kind][1]
    want(kind + " id", d["PackageIdentifier"], pid)
    want(kind + " version", d["PackageVersion"], version)
    want(kind + " ManifestVersion", d["ManifestVersion"], "1.6.0")
i = docs["installer"][1]
want("InstallerType", i["InstallerType"], "exe")
want("Scope", i["Scope"], "machine")
want("ProductCode", i["ProductCode"], code)
want("Silent", i["InstallerSwitches"]["Silent"], "/S")
want("Log", i["InstallerSwitches"]["Log"], '/LOG="<LOGPATH>"')
want("InstallLocation", i["InstallerSwitches"]["InstallLocation"], '/DIR="<INSTALLPATH>"')
want("success codes", i["InstallerSuccessCodes"], [3010])
codes = {c["InstallerReturnCode"]: c["ReturnResponse"] for c in i["ExpectedReturnCodes"]}
want("return codes", codes, {1602: "cancelledByUser", 1618: "installInProgress", 1620: "contactSupport",
                             1603: "contactSupport", 1622: "invalidParameter", 1639: "invalidParameter"})
entry = i["AppsAndFeaturesEntries"][0]
want("entry DisplayName", entry["DisplayName"], display)
want("entry Publisher", entry["Publisher"], publisher)
want("entry DisplayVersion", entry["DisplayVersion"], version)
want("entry ProductCode", entry["ProductCode"], code)
want("sha256", i["Installers"][0]["InstallerSha256"], sha.upper())
want("architecture", i["Installers"][0]["Architecture"], "x86")
want("url", i["Installers"][0]["InstallerUrl"], url)
l = docs["defaultLocale"][1]
want("PackageName", l["PackageName"], name)
want("Publisher", l["Publisher"], publisher)
want("License", l["License"], license)
want("Copyright", l.get("Copyright", ""), copyright)
want("DefaultLocale", docs["version"][1]["DefaultLocale"], "en-US")
for b in bad: print(b)
PY
}

# A first product, with a Copyright and a name that needs quoting in YAML.
bash "$pack" new "$work/Pad" --name "Quill's Pad & Co" --publisher "Quill Works" --version 2.5.0.7 > "$work/new.txt" 2>&1
rc=$?
check "new exits 0 ($(tr -d '\r' < "$work/new.txt"))" [ $rc = 0 ]
sed -i 's|<Version>2.5.0.7</Version>|&<Copyright>(c) 2027 Quill Works</Copyright>|' "$work/Pad/PackageFiles/SetupScript.xml"
code=$(sed -n 's|.*<ProductCode>\(.*\)</ProductCode>.*|\1|p' "$work/Pad/PackageFiles/SetupScript.xml")
mkdir -p "$work/m1"
bash "$pack" build "$work/Pad" -o "$work/PadSetup.exe" --manifest "$work/m1" --license "MIT" \
  --url "https://downloads.example.com/PadSetup.exe" > "$work/build.txt" 2>&1
rc=$?
check "build --manifest exits 0 ($(tr -d '\r' < "$work/build.txt" | tail -2))" [ $rc = 0 ]
out=$(python3 "$schemas/validate.py" "$work/m1")
check "the manifests are valid against the schemas ($out)" [ "$out" = "3 file(s), 0 problem(s)" ]
sha=$(sha256sum "$work/PadSetup.exe" | cut -c1-64)
mismatch=$(compare "$work/m1" "QuillWorks.Quill'sPad&Co" 2.5.0.7 "$code" "Quill's Pad & Co" "Quill Works" \
  "Quill's Pad & Co" "$sha" MIT "https://downloads.example.com/PadSetup.exe" "(c) 2027 Quill Works")
check "the manifests say what the script and the file say ($mismatch)" [ -z "$mismatch" ]

# The example installer, read by manifest alone: its entry's DisplayName is "name version".
mkdir -p "$work/m2"
bash "$pack" manifest "$QUILLON_BUILD/bin/FerrowSetup.exe" -o "$work/m2" --id Corvane.FerrowUKeyTool > "$work/m.txt" 2>&1
rc=$?
check "manifest exits 0" [ $rc = 0 ]
check "it warns that the URL and the license are to be filled in" \
  [ "$(grep -c '^warning: no --' "$work/m.txt")" = 2 ]
out=$(python3 "$schemas/validate.py" "$work/m2")
check "the example's manifests are valid ($out)" [ "$out" = "3 file(s), 0 problem(s)" ]
sha=$(sha256sum "$QUILLON_BUILD/bin/FerrowSetup.exe" | cut -c1-64)
mismatch=$(compare "$work/m2" Corvane.FerrowUKeyTool 6.2.5.14 '{03Z25U98-4Z5I-4d5u-8158-V3E68ZI15429}' \
  "Ferrow U-Key User Tool" "Corvane Security" "Ferrow U-Key User Tool 6.2.5.14" "$sha" Proprietary \
  "https://example.invalid/FerrowSetup.exe" "")
check "the example's manifests say what its script says ($mismatch)" [ -z "$mismatch" ]

# Refusals.
bash "$pack" manifest "$QUILLON_BUILD/bin/FerrowSetup.exe" -o "$work/none" > "$work/r.txt" 2>&1
rc=$?
check "a missing manifest folder fails ($(tr -d '\r' < "$work/r.txt"))" [ $rc = 1 ]
check "and is named" grep -q 'the manifest folder .* does not exist' "$work/r.txt"
printf 'not a program' > "$work/fake.exe"
bash "$pack" manifest "$work/fake.exe" -o "$work/m2" > "$work/r.txt" 2>&1
rc=$?
check "a file that is no installer fails ($(tr -d '\r' < "$work/r.txt"))" [ $rc = 1 ]
bash "$pack" check "$work/Pad" --id X.Y >/dev/null 2>&1
check "--id outside manifest is a usage error" [ $? = 2 ]

finish
