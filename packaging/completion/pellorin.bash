# bash completion for pellorin                                   -*- shell-script -*-

_pellorin()
{
    local cur prev words cword
    _init_completion || return

    local commands="read drives partitions basic cat deep load-log photo video raw"
    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version --json-schema" -- "$cur"))
        return
    fi

    local cmd=${words[1]}
    case $prev in
        --out)
            _filedir -d
            return
            ;;
        --image | --log | --map | --source)
            _filedir
            return
            ;;
        --fs)
            COMPREPLY=($(compgen -W "FAT12 FAT16 FAT32 EXFAT NTFS" -- "$cur"))
            return
            ;;
        --search)
            COMPREPLY=($(compgen -W "standard advanced" -- "$cur"))
            return
            ;;
        --fragments)
            COMPREPLY=($(compgen -W "on off" -- "$cur"))
            return
            ;;
        --names)
            COMPREPLY=($(compgen -W "medium exif default" -- "$cur"))
            return
            ;;
        --collisions)
            COMPREPLY=($(compgen -W "ask overwrite skip rename" -- "$cur"))
            return
            ;;
        --sector | --count | --partition | --offset | --range | --types | --min-size | --only)
            return
            ;;
    esac

    local opts
    case $cmd in
        read) opts="--sector --count --json" ;;
        drives) opts="--all --image --details --json" ;;
        partitions) opts="--search --json --quiet" ;;
        basic) opts="--partition --offset --list --out --only --collisions --json --log --map --quiet" ;;
        cat) opts="--partition --offset --map --quiet" ;;
        deep) opts="--fs --range --list --out --only --log --map --json --quiet" ;;
        load-log) opts="--list --out --only --source --collisions --json --quiet" ;;
        photo) opts="--out --range --no-thorough --whole-sectors --min-size --map --fragments --names --free-space-only --json --quiet" ;;
        video | raw) opts="--out --types --list-types --range --no-thorough --whole-sectors --min-size --map --fragments --names --free-space-only --json --quiet" ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$opts --help" -- "$cur"))
    elif [[ $cmd == load-log ]]; then
        _filedir '@(rmx|RMX)'
    elif [[ $cmd == cat && $cword -gt 2 && ${words[2]} != -* ]]; then
        # PATH: a path of the recovered tree, not of this computer.
        return
    elif [[ $cmd != drives ]]; then
        # SOURCE: a block device or a disk image file.
        _filedir
        [[ $cur == /dev/* || -z $cur ]] &&
            COMPREPLY+=($(compgen -W "$(lsblk -dpno NAME 2>/dev/null)" -- "$cur"))
    fi
} &&
    complete -F _pellorin pellorin

# ex: filetype=sh
