# bash completion for liro: commands, each command's options, the values of those that take a
# fixed set, PSD and PSB files for FILE, folders for OUTDIR.
_liro() {
    local cur prev words cword
    _init_completion || return

    local commands="info export render composite"
    local command="" word
    for word in "${words[@]:1:cword-1}"; do
        case " $commands " in *" $word "*) command=$word; break ;; esac
    done

    case $prev in
        --png-level) COMPREPLY=($(compgen -W "fast default small" -- "$cur")); return ;;
        --groups) COMPREPLY=($(compgen -W "layers merged" -- "$cur")); return ;;
        --threads|--group-depth|--layer|--group) return ;;
        -o|--output) _filedir png; return ;;
        -O|--output-root) _filedir -d; return ;;
    esac

    local options
    case $command in
        "") COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur")); return ;;
        info) options="--json --brief --help --version" ;;
        export) options="-o --output -O --output-root --canvas --layer --visible-only --no-composite --clean --force --threads
                         --groups --group-depth --png-level --to-srgb --timings --help --version" ;;
        render) options="--group --threads --png-level --to-srgb --timings --help --version" ;;
        composite) options="--threads --png-level --to-srgb --timings --help --version" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    # The first argument after the command is the document; then OUTDIR (export) or OUT.png.
    local arguments=0 i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            "$command") arguments=0 ;;
            --png-level|--groups|--threads|--group-depth|--layer|--group|-o|--output|-O|--output-root) ((i++)) ;;
            -*) ;;
            *) ((arguments++)) ;;
        esac
    done
    if ((arguments == 0)); then
        _filedir '@(psd|psb|PSD|PSB)'
    elif [[ $command == export ]]; then
        _filedir -d
    else
        _filedir png
    fi
} && complete -F _liro liro
