# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The panel tools authors
# The options field of a scenario (rig/scenarios.txt): words separated by
# commas, each NAME or NAME=VALUE. The one reader of it, sourced by rig/run on
# the host and by the board's init (busybox sh).

# scenario_has OPTIONS NAME: whether NAME, or NAME=..., is among them.
scenario_has() {
    case ",$1," in *",$2,"* | *",$2="*) return 0 ;; esac
    return 1
}

# scenario_value OPTIONS NAME: the VALUE of NAME=VALUE, or nothing.
scenario_value() {
    echo ",$1," | sed -n "s/.*,$2=\([^,]*\),.*/\1/p"
}
