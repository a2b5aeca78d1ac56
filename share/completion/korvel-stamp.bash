# bash completion for korvel-stamp: its commands, the options each command takes, patches and
# folders, configuration files, the names of the messages in the library for --message, and the
# runs that undo takes back.

# The message names that `korvel-stamp list` prints, from the library that the line names.
_korvel_stamp_message_names()
{
    local program=$1 config=$2
    "$program" list ${config:+--config "$config"} 2>/dev/null |
        sed -n 's/^Message [0-9][0-9]*\( (current)\)\{0,1\}: //p'
}

_korvel_stamp()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--option=VALUE" reaches us as three words, as "=" breaks words: "--option" "=" "VALUE".
    if [[ $cur == = ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 1]} cur=''
    elif [[ $prev == = ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    local command='' config='' i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $command ]]; then
            [[ $word == -* ]] && return
            command=$word
        elif [[ $word == --config ]]; then
            config=${COMP_WORDS[i + 1]}
            [[ $config == = ]] && config=${COMP_WORDS[i + 2]}
        fi
    done
    COMPREPLY=()

    if [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W 'show write list stamp unstamp check repair undo catalogue notices replace --help --version' -- "$cur")
        return
    fi
    case $prev in
        --section)
            mapfile -t COMPREPLY < <(compgen -W 'Notes' -- "$cur")
            return ;;
        --from | --to)
            return ;;
        --date)
            mapfile -t COMPREPLY < <(compgen -W "$(date +%F)" -- "$cur")
            return ;;
        --format)
            mapfile -t COMPREPLY < <(compgen -W 'json csv html' -- "$cur")
            return ;;
        --config | --output)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
        --message)
            local name
            while IFS= read -r name; do
                [[ $name == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
            done < <(_korvel_stamp_message_names "${COMP_WORDS[0]}" "$config")
            return ;;
    esac

    local options
    case $command in
        show) options='--section --json' ;;
        write) options='--section' ;;
        list) options='--config --json' ;;
        stamp) options='--config --message --date --update-year --force --dry-run --keep-times --no-journal --null --json' ;;
        unstamp) options='--config --message --date --dry-run --keep-times --no-journal --null --json' ;;
        check) options='--config --message --current --date --null --json' ;;
        repair) options='--config --message --dry-run --keep-times --no-journal --null --json' ;;
        undo) options='--list --dry-run' ;;
        catalogue) options='--format --output --config --message --date' ;;
        notices) options='--config --message --json' ;;
        replace) options='--from --to --dry-run --keep-times --no-journal --json' ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    [[ $command == list ]] && return
    if [[ $command == undo ]]; then
        # The runs that `korvel-stamp undo --list` names.
        mapfile -t COMPREPLY < <(compgen -W "$("${COMP_WORDS[0]}" undo --list 2>/dev/null | sed -n 's/^\([0-9][-0-9.]*\)  .*/\1/p')" -- "$cur")
        return
    fi

    # Folders, and patches in any case of "*.pch"; every command but `show` and `write` takes folders too.
    compopt -o filenames 2>/dev/null
    local file
    while IFS= read -r file; do
        if [[ -d $file || ${file,,} == *.pch ]]; then
            COMPREPLY+=("$file")
        fi
    done < <(compgen -f -- "$cur")
}

complete -F _korvel_stamp korvel-stamp
