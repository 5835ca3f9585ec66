# fish completion for verdanthos-update, the window
set -l cmd verdanthos-update
complete -c $cmd -f -k -a '(__fish_complete_suffix .led; __fish_complete_suffix .LED)'
complete -c $cmd -s h -l help -d 'show the help, then exit'
complete -c $cmd -l version -d 'show the version, then exit'
complete -c $cmd -l simulate -d 'use the built-in simulated module instead of hardware'
complete -c $cmd -l scenario -r -k -a '(__fish_complete_suffix .json)' -d 'JSON file of faults and timing for --simulate'
