# shellcheck shell=bash
# The table of targets, cmake/targets.txt, for the shell scripts that source
# this (cmake/BaselTargets.cmake and cmake/targets.py read it for CMake and
# Python).
#
#   target_field COLUMN KEY VALUE [KEY VALUE...]
#                                   COLUMN of the first row whose column KEY
#                                   is VALUE, and so on; empty for -, and
#                                   status 1 where no row has them
#   target_rows COLUMN...           those columns of every row, a row a line

basel_targets_table=$(dirname "${BASH_SOURCE[0]}")/targets.txt

# the awk program's start: each column's number, by the header line's names
# shellcheck disable=SC2016 # awk's fields, not the shell's
basel_targets_awk='
    /^# target / { for (i = 2; i <= NF; i++) at[$i] = i - 1; next }
    /^#/ || !NF { next }'

target_field() {
    local want=$1
    shift
    LC_ALL=C awk -v want="$want" -v keys="$*" "$basel_targets_awk"'
        {
            n = split(keys, pair, " ")
            if (!(want in at)) { bad = want; exit }
            match_all = 1
            for (i = 1; i < n; i += 2) {
                if (!(pair[i] in at)) { bad = pair[i]; exit }
                if ($at[pair[i]] != pair[i + 1]) match_all = 0
            }
            if (match_all) { found = 1; print ($at[want] == "-" ? "" : $at[want]); exit }
        }
        END {
            if (bad != "") print "basel: cmake/targets.txt has no column " bad > "/dev/stderr"
            exit !found
        }' "$basel_targets_table"
}

target_rows() {
    LC_ALL=C awk -v columns="$*" "$basel_targets_awk"'
        {
            n = split(columns, names, " ")
            line = ""
            for (i = 1; i <= n; i++) {
                if (!(names[i] in at)) { print "basel: cmake/targets.txt has no column " names[i] > "/dev/stderr"; exit 1 }
                line = line (i > 1 ? " " : "") $at[names[i]]
            }
            print line
        }' "$basel_targets_table"
}
