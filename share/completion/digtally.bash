# bash completion for digtally, made from its command table by digtally_completion: edit that, not this
_digtally_words() { mapfile -t COMPREPLY < <(compgen -W "$1" -- "$cur"); }
_digtally_files() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen "$1" -- "$cur")
}
# Which argument of the command the word being completed is (from 0), in _digtally_n: the
# words after the command that are neither options nor the values of the options in $1.
_digtally_argument() {
  local i skip=0
  _digtally_n=0
  for ((i = _digtally_at + 1; i < COMP_CWORD; i++)); do
    if ((skip)); then skip=0; continue; fi
    case " $1 " in *" ${COMP_WORDS[i]} "*) skip=1; continue ;; esac
    [[ ${COMP_WORDS[i]} == -* ]] || ((_digtally_n++))
  done
}
_digtally() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} cmd= i
  COMPREPLY=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in -*) ;; *) cmd=${COMP_WORDS[i]}; _digtally_at=$i; break ;; esac
  done
  case $cmd in
    '') _digtally_words "copy export import tally search history backup check restore report map photo --help --version --no-mouse" ;;
    copy)
      case $prev in
      esac
      if [[ $cur == -* ]]; then _digtally_words "-h --help"; return; fi
      _digtally_argument ""
      case $_digtally_n in
        0) _digtally_files -d ;;
        1) _digtally_files -d ;;
      esac
      ;;
    export)
      case $prev in
        --by) _digtally_words "date location item detector depth value"; return ;;
        -o|--output) _digtally_files -f; return ;;
        --since) COMPREPLY=(); return ;;
        --until) COMPREPLY=(); return ;;
        --location) COMPREPLY=(); return ;;
        --precision) COMPREPLY=(); return ;;
      esac
      if [[ $cur == -* ]]; then _digtally_words "-h --help --by -o --output --vcard --no-fold --spreadsheet-safe --since --until --location --geojson --kml --gpx --precision --positions"; return; fi
      _digtally_argument "--by -o --output --since --until --location --precision"
      case $_digtally_n in
        0) _digtally_words "finds names locations items detectors depths" ;;
      esac
      ;;
    import)
      case $prev in
        --dates) _digtally_words "mdy dmy ymd"; return ;;
        --delimiter) COMPREPLY=(); return ;;
        --encoding) _digtally_words "utf8 cp1252 latin1 cp437"; return ;;
        --gap) COMPREPLY=(); return ;;
      esac
      if [[ $cur == -* ]]; then _digtally_words "-h --help --spreadsheet-safe --dates --decimal-comma --delimiter --encoding --ignore-unknown --vcard --truncate --tracks --assign --dry-run --gap"; return; fi
      _digtally_argument "--dates --delimiter --encoding --gap"
      case $_digtally_n in
        0) _digtally_words "finds names locations items detectors depths gpx photos" ;;
        1|*) _digtally_files -f ;;
      esac
      ;;
    tally)
      case $prev in
        --by) _digtally_words "year month location item detector depth value"; return ;;
        --since) COMPREPLY=(); return ;;
        --until) COMPREPLY=(); return ;;
        --location) COMPREPLY=(); return ;;
      esac
      if [[ $cur == -* ]]; then _digtally_words "-h --help --by --csv --since --until --location --positions"; return; fi
      _digtally_argument "--by --since --until --location"
      case $_digtally_n in
      esac
      ;;
    search)
      case $prev in
        --since) COMPREPLY=(); return ;;
        --until) COMPREPLY=(); return ;;
        --location) COMPREPLY=(); return ;;
      esac
      if [[ $cur == -* ]]; then _digtally_words "--help --csv --since --until --location"; return; fi
      _digtally_argument "--since --until --location"
      case $_digtally_n in
        0|*) COMPREPLY=() ;;
      esac
      ;;
    history)
      case $prev in
        --since) COMPREPLY=(); return ;;
        --station) COMPREPLY=(); return ;;
        --limit) COMPREPLY=(); return ;;
      esac
      if [[ $cur == -* ]]; then _digtally_words "-h --help --since --station --csv --limit"; return; fi
      _digtally_argument "--since --station --limit"
      case $_digtally_n in
        0|*) _digtally_words "finds names locations items detectors depths" ;;
      esac
      ;;
    backup)
      case $prev in
        --keep) COMPREPLY=(); return ;;
      esac
      if [[ $cur == -* ]]; then _digtally_words "-h --help --keep"; return; fi
      _digtally_argument "--keep"
      case $_digtally_n in
        0) _digtally_files -d ;;
      esac
      ;;
    check)
      case $prev in
      esac
      if [[ $cur == -* ]]; then _digtally_words "-h --help --repair"; return; fi
      _digtally_argument ""
      case $_digtally_n in
      esac
      ;;
    restore)
      case $prev in
      esac
      if [[ $cur == -* ]]; then _digtally_words "-h --help --force"; return; fi
      _digtally_argument ""
      case $_digtally_n in
        0) _digtally_files -d ;;
      esac
      ;;
    report)
      case $prev in
        -o|--output) _digtally_files -f; return ;;
        --format) _digtally_words "prn text pdf"; return ;;
        --since) COMPREPLY=(); return ;;
        --until) COMPREPLY=(); return ;;
        --location) COMPREPLY=(); return ;;
        --paper) _digtally_words "a4 letter"; return ;;
      esac
      if [[ $cur == -* ]]; then _digtally_words "-h --help -o --output --format --since --until --location --paper"; return; fi
      _digtally_argument "-o --output --format --since --until --location --paper"
      case $_digtally_n in
        0) _digtally_words "date location item detector depth value names findspots labels" ;;
      esac
      ;;
    map)
      case $prev in
        --html) _digtally_files -d; return ;;
        --precision) COMPREPLY=(); return ;;
        --tiles) COMPREPLY=(); return ;;
        --since) COMPREPLY=(); return ;;
        --until) COMPREPLY=(); return ;;
        --location) COMPREPLY=(); return ;;
      esac
      if [[ $cur == -* ]]; then _digtally_words "-h --help --html --precision --tiles --since --until --location"; return; fi
      _digtally_argument "--html --precision --tiles --since --until --location"
      case $_digtally_n in
      esac
      ;;
    photo)
      case $prev in
        --caption) COMPREPLY=(); return ;;
      esac
      if [[ $cur == -* ]]; then _digtally_words "-h --help --caption --all --keep-gps"; return; fi
      _digtally_argument "--caption"
      case $_digtally_n in
        0) _digtally_words "add list export" ;;
        1|*) _digtally_files -f ;;
      esac
      ;;
  esac
}
complete -F _digtally digtally
