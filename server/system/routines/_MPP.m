%MPP ; Zelvar macro preprocessor: MAC source to its INT routine
 q
EN(name) ; preprocesses and compiles name.MAC: 1 when it compiled
 q $v("rou","c",name_".MAC")
