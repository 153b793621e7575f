# bash completion for firmname                             -*- shell-script -*-
# Options before the first FILE, as the tool reads them (-- ends them);
# then files and folders. Needs nothing but bash: no bash-completion helpers.

# Bash then adds a folder's slash and quotes what needs it; not to names
# behind a prefix such as "--into=", which are no file names to it.
_firmname_names_are_files() {
    [[ -z ${1-} ]] && compopt -o filenames 2>/dev/null
}

_firmname() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local long_options='--recursive --hidden --in-place --into= --jobs= --dry-run --verbose --json
        --models= --log= --undo= --help --version'
    local short_options='-r -j -n -v -h'

    # The words before the one completed: past the first FILE or a "--" only
    # files follow. An option's value is no FILE, and "=" may stand apart as a
    # word of its own (--into=DIR is then "--into" "=" "DIR").
    local i word value_of=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $value_of ]]; then
            [[ $word == = ]] && continue
            value_of=
            continue
        fi
        case $word in
            --) _firmname_names_are_files; COMPREPLY=($(compgen -f -- "$cur")); return ;;
            --into | --jobs | --models | --log | --undo) value_of=$word ;;
            -j | -[!-]*j) value_of=-j ;;  # -j, or a group ending in it, takes the next word
            --* | -?*) ;;
            *) _firmname_names_are_files; COMPREPLY=($(compgen -f -- "$cur")); return ;;
        esac
    done

    # The value being completed: the word after the option, or after
    # "--into=" when that is one word.
    local option=$value_of prefix=
    if [[ -z $option && $cur == --*=* ]]; then
        option=${cur%%=*}
        prefix=${cur%%=*}=
        cur=${cur#*=}
    elif [[ $option && $cur == = ]]; then
        cur=
    fi
    case $option in
        --into)
            _firmname_names_are_files "$prefix"
            COMPREPLY=($(compgen -d -P "$prefix" -- "$cur"))
            return ;;
        --models | --log | --undo)
            _firmname_names_are_files "$prefix"
            COMPREPLY=($(compgen -f -P "$prefix" -- "$cur"))
            return ;;
        --jobs | -j)
            COMPREPLY=()  # a number: nothing to offer
            return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$long_options $short_options" -- "$cur"))
        # An option that takes a value is completed with its "=", and the
        # value follows without a space.
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi
    _firmname_names_are_files
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _firmname firmname
