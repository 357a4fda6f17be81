# The output of `make test` in 80 columns. ctest pads every result line to its longest test
# name, far past 80 columns; here a passing test is one line of progress on a terminal and
# nothing in a log, while a failure shows its name, its output and ctest's summary in full.
# Fed the workflow's output followed by a line "veldo-test-status N"; exits with N.
# Variables: tty (1 when the output is a terminal).

BEGIN { blank = 1 }

function show(line) {
  if (shown) printf "\r\033[K"
  shown = 0
  if (line == "" && blank) return
  blank = line == ""
  print line
  fflush()
}

function progress(line) {
  if (!tty) return
  printf "\r\033[K%s", substr(line, 1, 79)
  shown = 1
  fflush()
}

/^veldo-test-status [0-9]+$/ { status = $2; next }

# The workflow's and the build's own chatter.
/^Executing workflow step|^(Configure|Build|Test) preset|^Preset CMake variables:|^  [A-Za-z_]+=|^-- / { next }
/^Internal ctest changing into directory|^Test project |^ +Start +[0-9]+: |^Consolidate compiler generated dependencies/ { next }
/^\[ *[0-9]+%\] / { progress("building " substr($0, 1, index($0, "]"))); next }

/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
  count = $1
  line = $0
  sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "", line)
  cut = index(line, " .")
  name = cut ? substr(line, 1, cut - 1) : line
  result = cut ? substr(line, cut + 2) : ""
  sub(/^[.]*/, "", result)
  sub(/^\*+/, "", result)
  gsub(/  +/, " ", result)
  sub(/^ /, "", result)
  if (result ~ /^Passed/) {
    progress(count " " name)
    next
  }
  # A test that skipped itself (one run only when asked for) has not failed.
  show((result ~ /^Skipped/ ? "skipped " : "FAILED ") name " (" result ")")
  next
}

{ show($0) }

END {
  if (shown) printf "\r\033[K"
  exit status
}
