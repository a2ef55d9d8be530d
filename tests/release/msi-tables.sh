# Reading an MSI's tables with msitools, for the release tests. Sourced, not run.

# The rows of TABLE of the MSI FILE, tab-separated, without the export's three header lines.
rows() { msiinfo export "$1" "$2" | tail -n +4 | tr -d '\r'; }

# The value of property NAME in the MSI FILE.
property() { rows "$1" Property | awk -F'\t' -v p="$2" '$1 == p { print $2 }'; }
