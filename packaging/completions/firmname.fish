# fish completion for firmname: options before the first FILE (-- ends them),
# each with its value of its kind; then files and folders.

# True while the command line is still in its options: no FILE and no "--"
# yet. An option's value is no FILE.
function __firmname_in_options
    set -l tokens (commandline -opc)
    set -e tokens[1]  # the command itself
    set -l value_follows 0
    for token in $tokens
        if test $value_follows = 1
            set value_follows 0
            continue
        end
        if string match -q -- -- $token
            return 1
        else if string match -qr -- '^(--into|--jobs|--models|--log|--undo|-[^-]*j)$' $token
            # -j, or a group of short options ending in it, takes the next word
            set value_follows 1
        else if not string match -q -- '-?*' $token
            return 1
        end
    end
    return 0
end

set -l in_options -n __firmname_in_options
complete -c firmname $in_options -s r -l recursive -d 'Rename every file in each folder FILE and its subfolders'
complete -c firmname $in_options -l hidden -d 'With -r, walk hidden files and folders too'
complete -c firmname $in_options -l in-place -d 'Put files named from their content into their own folder'
complete -c firmname $in_options -l into -x -a '(__fish_complete_directories (commandline -ct))' -d 'Put files named from their content into a folder'
complete -c firmname $in_options -s j -l jobs -x -d 'Load and classify this many files at once'
complete -c firmname $in_options -s n -l dry-run -d 'Decide everything, move nothing, print what would happen'
complete -c firmname $in_options -s v -l verbose -d 'Print one line per file'
complete -c firmname $in_options -l json -d 'Print one JSON object per file instead'
complete -c firmname $in_options -l models -r -F -d 'Use this file as the model table'
complete -c firmname $in_options -l log -r -F -d 'Append a JSON line to this file for each file moved'
complete -c firmname $in_options -l undo -r -F -d 'Move the files logged in this file back'
complete -c firmname $in_options -s h -l help -d 'Print the help and exit'
complete -c firmname $in_options -l version -d 'Print the version, copyright and licence and exit'
