# Sourced by quickstart.sh --cluster. Starts a private broker and two recorders, and stops them when the script ends.

broker_port=27672
broker_folder=$PWD/broker
broker_address=amqp://guest:guest@127.0.0.1:$broker_port
recorders=()
recording_on=(recorder-1 recorder-2)

broker() { "$root/tools/private-broker" "$1" "$broker_folder" $broker_port "${@:2}"; }

end_trial() {
  [ ${#recorders[@]} -eq 0 ] || kill "${recorders[@]}" 2>/dev/null || true
  wait
  broker stop
}

# Prints the number of messages that no recorder has written to disk yet.
waiting() {
  broker run rabbitmqctl -q --no-table-headers list_queues messages | awk '{ sum += $1 } END { print sum + 0 }'
}

# Waits until the recorders have all that the front has published, then prints the calls of each recorder.
show_spread() {
  local folder
  while [ "$(waiting)" -gt 0 ]; do
    kill -0 "${recorders[@]}" 2>/dev/null || { tail "$PWD"/recorder-*/console >&2; return 1; }
    sleep 0.5
  done
  kill "${recorders[@]}"
  wait "${recorders[@]}" || true
  recorders=()
  echo
  for folder in "${recording_on[@]}"; do
    echo "$folder has recorded these calls, and nothing waits for it any more:"
    sed -n 's/^[0-9:]*  \(call [0-9]*  [^h ].* -> .*\)/  \1/p' "$folder/console"
    find "$folder" -name '*.wav' -newer "$broker_folder/definitions.json" | sort | sed 's|^|    recordings/|'
  done
}

echo "Starting a broker with two queues, and a recorder for each"
trap end_trial EXIT
broker start 2
for folder in "${recording_on[@]}"; do
  mkdir -p "$folder"
  "${java[@]}" --consume $broker_address --queue "voip-$folder" --out "$PWD/$folder" >"$folder/console" 2>&1 &
  recorders+=($!)
done
