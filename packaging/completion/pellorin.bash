# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for pellorin                                   -*- shell-script -*-

_pellorin()
{
    local cur prev words cword
    _init_completion || return

    local commands="read drives partitions basic cat deep load-log image photo video raw"
    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version --json-schema" -- "$cur"))
        return
    fi

    local cmd=${words[1]}
    case $prev in
        --out | -o)
            _filedir -d
            return
            ;;
        --image | --log | --map | --source | --body)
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
        --sector-size)
            COMPREPLY=($(compgen -W "512 4096" -- "$cur"))
            return
            ;;
        --sector | --count | --retries | --partition | -p | --offset | --range | --types | --min-size | --only)
            return
            ;;
    esac

    local opts
    case $cmd in
        read) opts="--sector --count --json" ;;
        drives) opts="--all --image --sector-size --details --json" ;;
        partitions) opts="--search --sector-size --json --quiet -q" ;;
        basic) opts="--partition -p --offset --sector-size --list -l --long --body --out -o --only --no-dates --collisions --json --log --map --quiet -q" ;;
        cat) opts="--partition -p --offset --sector-size --map --quiet -q" ;;
        deep) opts="--fs --range --list -l --long --body --out -o --only --no-dates --json --log --map --quiet -q" ;;
        load-log) opts="--list -l --long --body --out -o --only --no-dates --source --collisions --json --quiet -q" ;;
        image) opts="--map --retries --no-scrape --json --quiet -q" ;;
        photo) opts="--out -o --range --no-thorough --whole-sectors --min-size --map --fragments --names --free-space-only --json --quiet -q" ;;
        video | raw) opts="--out -o --range --no-thorough --whole-sectors --min-size --map --fragments --names --free-space-only --json --quiet -q --types --list-types" ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$opts --help -h" -- "$cur"))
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
