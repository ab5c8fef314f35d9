# A guest that never ends: the runner must stop it at its time limit.
pass started
echo "hang: waiting forever"
while :; do sleep 1; done
